# Provides the imported target Squirrel::Squirrel: the interpreter and its
# standard library, either the system's (pkg-config squirrel3) or the static
# build that scripts/bootstrap leaves in .deps/squirrel.
set(MDREADER_SQUIRREL_DIR "${PROJECT_SOURCE_DIR}/.deps/squirrel" CACHE PATH
    "Where scripts/bootstrap installed Squirrel 3.1")

add_library(Squirrel::Squirrel INTERFACE IMPORTED)
if(EXISTS "${MDREADER_SQUIRREL_DIR}/.complete")
  target_include_directories(Squirrel::Squirrel INTERFACE "${MDREADER_SQUIRREL_DIR}/include/squirrel3")
  target_link_libraries(Squirrel::Squirrel INTERFACE
    "${MDREADER_SQUIRREL_DIR}/lib/libsqstdlib.a"
    "${MDREADER_SQUIRREL_DIR}/lib/libsquirrel.a")
  set(MDREADER_SQUIRREL_COPYRIGHT "${MDREADER_SQUIRREL_DIR}/COPYRIGHT")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SQUIRREL3 REQUIRED IMPORTED_TARGET squirrel3)
  target_link_libraries(Squirrel::Squirrel INTERFACE PkgConfig::SQUIRREL3)
endif()
