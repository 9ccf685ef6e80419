# Run by CPack on the staged files before it packs them: what dh_strip adds to a plain strip,
# the compiler's .comment and the .note section, which no one reads from an installed program.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_ZELKARO_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip could not remove the unneeded sections of ${program}")
  endif()
endforeach()
