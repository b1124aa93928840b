# One ctest test per GoogleTest suite of a test program, each run as one process with a filter.
#
# Starting the test program costs about 0.3 s of CPU (loading some eighty shared libraries and
# making the application object), more than most headless tests take themselves; a process a test
# spent most of the headless run's CPU on starting. A suite's tests share one process and its
# private home, so a test must leave nothing behind that another test of its suite trips on.
# Run one test with the program itself: ombrel_tests --gtest_filter=Suite.Test
#
# Included from CMakeLists.txt it defines ombrel_add_test_suites(); run with -P after each build of
# the program it lists the suites and writes the file of tests that ctest reads.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
  execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # Suites start in the first column ("Suite." or "Prefix/Suite.  # TypeParam = ..."); their
    # tests are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES ${TEST_PROPERTIES})\n")
      # Suites that hold one name on the shared session bus never run side by side.
      string(REPLACE "," ";" bus_name_suites "${BUS_NAME_SUITES}")
      if(suite IN_LIST bus_name_suites)
        string(APPEND script
          "set_tests_properties([==[${suite}]==] PROPERTIES RESOURCE_LOCK session-bus-name)\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
  return()
endif()

# Adds the suites of test program `target` as ctest tests with the given test properties
# (LABELS, TIMEOUT, ENVIRONMENT ... as set_tests_properties takes them). The suites named in
# OMBREL_BUS_NAME_SUITES take the companion's name on the session bus, which the tests of a run
# share: only one of them runs at a time.
function(ombrel_add_test_suites target)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(properties "")
  foreach(item IN LISTS ARGN)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "CTEST_FILE=${ctest_file}" -D "TEST_PROPERTIES=${properties}"
      -D "BUS_NAME_SUITES=${OMBREL_BUS_NAME_SUITES}"
      -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    BYPRODUCTS "${ctest_file}"
    VERBATIM)
  # Before the first build there are no suites yet: ctest then names the program as not built.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
