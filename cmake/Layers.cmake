# The layers of the source tree, kept by the compiler:
#
#   app/ ui/ cli/ -> workers/ -> script/ cart/ firmware/ -> device/ <- sim/
#
# (script/ uses nothing below it; runner/ sits beside, on script/.)
#
# Each folder's library exposes that folder alone to whoever links it: its
# include path is a directory holding one link, named like the folder, to the
# folder. "workers/dump_job.h" is then found only by code that links
# md_workers, directly or through what it links; a lower library that
# includes a higher one does not compile. tests/layers checks the whole
# matrix against the drawing above.
function(mdreader_expose target folder)
  set(_root "${CMAKE_BINARY_DIR}/layers/${folder}")
  if(NOT EXISTS "${_root}/${folder}")
    file(MAKE_DIRECTORY "${_root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${_root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${_root}")
endfunction()
