# Debian's build flags (dpkg-buildflags, with every hardening feature it has on): the stack
# protector, fortified C library calls, format-string checks, read-only relocations and
# immediate binding. Every build but the fuzz build takes them, so the binary the tests run is
# the one that is packaged. Their optimisation and debug-information flags are left out: the
# build type decides those (a packager's Release stays -O3). DEB_BUILD_MAINT_OPTIONS in the
# environment still applies, after ours.
option(LUMORA_DEBIAN_BUILD_FLAGS "Build with Debian's hardening flags from dpkg-buildflags" ON)
if(NOT LUMORA_DEBIAN_BUILD_FLAGS OR LUMORA_FUZZ)
  return()
endif()
find_program(LUMORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT LUMORA_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()

function(_lumora_buildflags kind out)
  # From the source folder: the file-prefix map it gives names the folder it runs in.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
            "${LUMORA_DPKG_BUILDFLAGS}" --get ${kind}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(_flags UNIX_COMMAND "${_flags}")
  list(FILTER _flags EXCLUDE REGEX "^-(O.*|g.*)$")
  # The C library's fortified calls need an optimising build; at -O0 it only warns.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT LUMORA_SANITIZE)
    list(FILTER _flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  endif()
  set(${out} "${_flags}" PARENT_SCOPE)
endfunction()

_lumora_buildflags(CPPFLAGS _cppflags)
_lumora_buildflags(CFLAGS _cflags)
_lumora_buildflags(CXXFLAGS _cxxflags)
_lumora_buildflags(LDFLAGS _ldflags)
foreach(_flag IN LISTS _cppflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_flag}>")
endforeach()
foreach(_flag IN LISTS _cflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:C>:${_flag}>")
endforeach()
foreach(_flag IN LISTS _cxxflags)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${_flag}>")
endforeach()
add_link_options(${_ldflags})
message(STATUS "Debian's build flags: ${_cppflags} ${_cxxflags} ${_ldflags}")
