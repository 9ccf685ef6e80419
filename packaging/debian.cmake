# The Debian package, made by CPack from the install rules: cpack -G DEB in a Release build.
set(ZelkaroDefaultMaintainer "Zelkaro developers <zelkaro@example.org>")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(ZelkaroDefaultMaintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(ZELKARO_PACKAGE_MAINTAINER "${ZelkaroDefaultMaintainer}" CACHE STRING
    "Maintainer field of the Debian package: Name <address>")

# The second paragraph lists the programs this build installs.
set(programLines "The package holds:")
if(TARGET zelkaro)
  string(APPEND programLines "\n * zelkaro, the window, with a menu entry;")
endif()
if(TARGET zelkaro-cli)
  string(APPEND programLines "\n * zelkaro-cli, the same from a terminal or a script;")
endif()
string(APPEND programLines
  "\n * zelkaro-programmer-sim, a simulated programmer on a pseudo-terminal, to try"
  "\n   the tool and its faults without hardware.")
set(ZELKARO_PACKAGE_PROGRAMS "${programLines}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/description.txt.in ${CMAKE_CURRENT_BINARY_DIR}/description.txt @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelkaro)
set(CPACK_PACKAGE_VENDOR "The Zelkaro developers")
set(CPACK_PACKAGE_CONTACT "${ZELKARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash programmer for microcontrollers on a serial port")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_BINARY_DIR}/description.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELKARO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(TARGET zelkaro)
  # Qt loads its platform plugin at run time, out of the linker's sight: without it the window
  # cannot open. The window's two font families fit the layout it was drawn for.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-liberation")
  # Without a display the window runs under xvfb-run -a zelkaro.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb")
endif()

set(CPACK_ZELKARO_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian/strip-unneeded-sections.cmake)

include(CPack)
