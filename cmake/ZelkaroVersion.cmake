# zelkaro_version: an INTERFACE library whose include folder holds the generated zelkaro/version.h.
# Link it and write #include "zelkaro/version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/zelkaro/version.h @ONLY)
add_library(zelkaro_version INTERFACE)
target_include_directories(zelkaro_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
