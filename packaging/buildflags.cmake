# The hardening Debian builds its packages with, as dpkg-buildflags gives it
# (stack protector, checked C library calls, format checks, relocations made
# read-only and bound at start), for everything this project compiles: the
# Debian packages are made from this same build.
#
# The build type keeps its own optimisation and debug information (-g -O2 are
# taken out), and source paths stay as they are (no -ffile-prefix-map), so
# that the compiler cache serves every checkout of the project alike.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all reproducible=-fixfilepath,-fixdebugpath")
  set(ENV{DEB_CFLAGS_MAINT_STRIP} "-g -O2")
  set(ENV{DEB_CXXFLAGS_MAINT_STRIP} "-g -O2")
  foreach(var CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${var} OUTPUT_VARIABLE flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(DEB_${var} UNIX_COMMAND "${flags}")
  endforeach()
  add_compile_options(${DEB_CPPFLAGS} "$<$<COMPILE_LANGUAGE:C>:${DEB_CFLAGS}>"
                      "$<$<COMPILE_LANGUAGE:CXX>:${DEB_CXXFLAGS}>")
  add_link_options(${DEB_LDFLAGS})
  set(shown ${DEB_CPPFLAGS} ${DEB_CXXFLAGS} ${DEB_LDFLAGS})
  list(JOIN shown " " shown)
  message(STATUS "Hardening from dpkg-buildflags: ${shown}")
endif()
