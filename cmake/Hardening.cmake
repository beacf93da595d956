# Release builds (every configuration but Debug) get the hardening Debian
# asks of its packages, for every target: fortified libc calls, stack
# protector, read-only relocations bound at start-up, position-independent
# executables. Debug builds stay unoptimised, where fortification cannot work.
option(MDREADER_HARDENING "Build release configurations with the hardening flags" ON)
if(MDREADER_HARDENING)
  set(_mdreader_release "$<NOT:$<CONFIG:Debug>>")
  if(NOT WIN32)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
  # -U first: a compiler that predefines its own level must not warn of a
  # redefinition (fatal with -Werror).
  add_compile_options(
    "$<${_mdreader_release}:-U_FORTIFY_SOURCE>"
    "$<${_mdreader_release}:-D_FORTIFY_SOURCE=2>"
    "$<${_mdreader_release}:-fstack-protector-strong>")
  if(WIN32)
    # The stack protector's runtime (libssp), and the PE twins of relro/now
    # and PIE: no executable data, a relocatable image anywhere in 64 bits.
    add_link_options("$<${_mdreader_release}:-fstack-protector-strong>"
                     "LINKER:--nxcompat,--dynamicbase,--high-entropy-va")
  else()
    add_link_options("$<${_mdreader_release}:LINKER:-z,relro,-z,now>")
  endif()
endif()
