# Run by cpack once the packages are built: the mdreader-cli package gets a
# Built-Using field for the squirrel3 source compiled into mdreader-script,
# which CPack has no variable for. No other program links Squirrel: the
# window and mdreader-cli run mapper scripts in mdreader-script. The package
# is unpacked and built again with dpkg-deb, keeping its files, their times
# (SOURCE_DATE_EPOCH) and root ownership, so that the result is as
# reproducible as before.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(_name "${_deb}" NAME)
  if(NOT _name MATCHES "^mdreader-cli_")
    continue()
  endif()
  set(_tree "${_deb}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND dpkg-deb -R "${_deb}" "${_tree}" RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "could not unpack ${_deb}")
  endif()
  file(READ "${_tree}/DEBIAN/control" _control)
  string(REGEX REPLACE "\n(Description:)" "\nBuilt-Using: squirrel3 (= @MDREADER_SQUIRREL_SOURCE_VERSION@)\n\\1"
         _control "${_control}")
  file(WRITE "${_tree}/DEBIAN/control" "${_control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${_tree}" "${_deb}"
                  RESULT_VARIABLE _result OUTPUT_QUIET)
  file(REMOVE_RECURSE "${_tree}")
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "could not build ${_deb} again")
  endif()
endforeach()
