# Debian's hardening flags for the builds that users and packagers make:
# every build type but Debug, and never with the sanitizers or the fuzz
# targets (their run-time checks replace these).  The flags are those
# dpkg-buildflags gives with every hardening feature on (fortified functions,
# the stack protector, format checks, read-only relocations, immediate
# binding), less the optimisation and debug options, which the build type
# sets; where dpkg-buildflags is missing, the same flags written out.  The
# programs are position-independent executables in every case.
option(KV_HARDENING "Build with Debian's hardening flags (not for Debug or the sanitizers)" ON)

set(kv_hardened OFF)
string(TOUPPER "${CMAKE_BUILD_TYPE}" kv_build_type)
if(KV_HARDENING AND NOT kv_build_type STREQUAL "DEBUG" AND NOT KV_SANITIZE AND NOT KV_FUZZ)
  set(kv_hardened ON)
endif()

if(kv_hardened)
  find_program(KV_DPKG_BUILDFLAGS dpkg-buildflags)
  if(KV_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${KV_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE kv_flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE kv_result)
      if(NOT kv_result EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(kv_flags UNIX_COMMAND "${kv_flags}")
      list(FILTER kv_flags EXCLUDE REGEX "^-(g.*|O.*)$")
      set(kv_${kind} ${kv_flags})
    endforeach()
  else()
    set(kv_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(kv_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(kv_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  add_compile_options(${kv_CPPFLAGS} ${kv_CXXFLAGS})
  add_link_options(${kv_LDFLAGS})
  list(JOIN kv_CPPFLAGS " " kv_shown_cpp)
  list(JOIN kv_CXXFLAGS " " kv_shown_cxx)
  list(JOIN kv_LDFLAGS " " kv_shown_ld)
  message(STATUS "Hardening flags: ${kv_shown_cpp} ${kv_shown_cxx} ${kv_shown_ld}")
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
