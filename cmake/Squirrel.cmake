# Provides the imported target Squirrel::Squirrel: the interpreter and its
# standard library as scripts/bootstrap builds them into .deps/squirrel, with
# our patches from cmake/squirrel-patches/ (script interruption and limits).
# A system Squirrel lacks those patches and is never used.
set(MDREADER_SQUIRREL_DIR "${PROJECT_SOURCE_DIR}/.deps/squirrel" CACHE PATH
    "Where scripts/bootstrap installed Squirrel 3.1")

# The first line of the build's stamp names the patch set it was built with,
# as the SHA-256 of the series file followed by each patch in series order.
set(_sq_patches "${PROJECT_SOURCE_DIR}/cmake/squirrel-patches")
file(READ "${_sq_patches}/series" _sq_series)
set(_sq_content "${_sq_series}")
string(REGEX REPLACE "#[^\n]*" "" _sq_names "${_sq_series}")
string(REGEX REPLACE "[ \t\r]*\n[ \t\r]*" ";" _sq_names "${_sq_names}")
foreach(_sq_name IN LISTS _sq_names)
  string(STRIP "${_sq_name}" _sq_name)
  if(_sq_name)
    file(READ "${_sq_patches}/${_sq_name}" _sq_patch)
    string(APPEND _sq_content "${_sq_patch}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_sq_patches}/${_sq_name}")
  endif()
endforeach()
string(SHA256 _sq_want "${_sq_content}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_sq_patches}/series" "${MDREADER_SQUIRREL_DIR}/.complete")

set(_sq_have "")
if(EXISTS "${MDREADER_SQUIRREL_DIR}/.complete")
  file(STRINGS "${MDREADER_SQUIRREL_DIR}/.complete" _sq_have LIMIT_COUNT 1)
endif()
if(NOT _sq_have STREQUAL _sq_want)
  message(FATAL_ERROR "Squirrel in ${MDREADER_SQUIRREL_DIR} is missing or was built with another "
                      "patch set than cmake/squirrel-patches/: run scripts/bootstrap")
endif()

add_library(Squirrel::Squirrel INTERFACE IMPORTED)
target_include_directories(Squirrel::Squirrel INTERFACE "${MDREADER_SQUIRREL_DIR}/include/squirrel3")
target_link_libraries(Squirrel::Squirrel INTERFACE
  "${MDREADER_SQUIRREL_DIR}/lib/libsqstdlib.a"
  "${MDREADER_SQUIRREL_DIR}/lib/libsquirrel.a")
set(MDREADER_SQUIRREL_COPYRIGHT "${MDREADER_SQUIRREL_DIR}/COPYRIGHT")
# Debian's squirrel3 source version compiled in (Built-Using of the package).
file(STRINGS "${MDREADER_SQUIRREL_DIR}/SOURCE-VERSION" MDREADER_SQUIRREL_SOURCE_VERSION LIMIT_COUNT 1)
if(NOT MDREADER_SQUIRREL_SOURCE_VERSION)
  message(FATAL_ERROR "${MDREADER_SQUIRREL_DIR} does not say which squirrel3 source it was built from: "
                      "run scripts/bootstrap")
endif()
