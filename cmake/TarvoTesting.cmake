# GoogleTest comes from Debian's source package, built with the project's own compiler and
# flags (so it is cross-compiled for Windows and instrumented for the sanitizers).
set(TARVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")

macro(tarvo_use_gtest)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${TARVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
endmacro()

# tarvo_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One executable per area with many cases: under Wine a process start costs far more than
# a test case.
function(tarvo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  tarvo_use_gtest()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gmock gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# tarvo_add_devicehost_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# A test executable that ctest runs under tarvo-devicehost with a fresh, empty devices
# folder (tests/devicehost/run_under_host.sh); it plugs devices in with the fixture of
# tests/devicehost/devicehost_fixture.h. Linux only.
function(tarvo_add_devicehost_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  tarvo_use_gtest()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tarvo_devicehost_fixture gmock gtest_main)
  tarvo_run_under_devicehost(${name} ${name} LABELS ${ARG_LABELS})
endfunction()

# tarvo_run_under_devicehost(<test name> <executable target> [HOST_ARGS <args...>]
#                            [ARGS <args...>] [LABELS <labels...>])
# One more ctest entry that runs the executable under the device host, with options for the
# host (say --wine) and arguments for the executable (say a --gtest_filter).
function(tarvo_run_under_devicehost test target)
  cmake_parse_arguments(ARG "" "" "HOST_ARGS;ARGS;LABELS" ${ARGN})
  add_test(NAME ${test}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/devicehost/run_under_host.sh
            $<TARGET_FILE:tarvo-devicehost> ${ARG_HOST_ARGS} -- $<TARGET_FILE:${target}> ${ARG_ARGS})
  set_tests_properties(${test} PROPERTIES TIMEOUT 900)
  if(ARG_LABELS)
    set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
