# Run by cpack once the packages' files are installed into its staging
# folder, before the packages are built: every ELF file loses the sections
# that only describe its build (.comment, .note), as Debian's dh_strip does.
# CPACK_STRIP_FILES has already taken the symbols and debug information.
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note "${_file}"
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "could not strip ${_file}")
    endif()
  endif()
endforeach()
