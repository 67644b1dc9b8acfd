# Runs before anything is installed: every folder the install writes to must
# be writable by this user (or creatable in a writable parent), else the
# install stops with one clear message and has copied nothing.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(blocked "")
foreach(sub bin share libexec lib)
  set(dir "${prefix}/${sub}")
  # The nearest folder that exists is where the install creates or writes.
  while(NOT EXISTS "${dir}")
    get_filename_component(parent "${dir}" DIRECTORY)
    if(parent STREQUAL dir OR parent STREQUAL "")
      break()
    endif()
    set(dir "${parent}")
  endwhile()
  if(EXISTS "${dir}" AND NOT IS_DIRECTORY "${dir}")
    list(APPEND blocked "${dir} (not a folder)")
  elseif(EXISTS "${dir}")
    execute_process(COMMAND test -w "${dir}" -a -x "${dir}" RESULT_VARIABLE writable)
    if(NOT writable EQUAL 0)
      list(APPEND blocked "${dir}")
    endif()
  endif()
endforeach()
if(blocked)
  list(REMOVE_DUPLICATES blocked)
  list(JOIN blocked ", " blocked)
  message(FATAL_ERROR "Cannot install Quillora to ${prefix}: this user may not write to ${blocked}. "
                      "Nothing was installed. Install as a user who may write there (for example with sudo), "
                      "or choose another prefix with --prefix.")
endif()
