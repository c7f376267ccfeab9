# Runs the discovery script on listings that go wrong:
#
#   cmake -D FAKE=<fake_listing> -D SCRIPT=<proctorDiscoverTests.cmake>
#         -D WORK=<scratch dir> -P check_discovery_errors.cmake
#
# Each must fail with a message that says what went wrong, and remove the
# tests file of an earlier discovery, so that no stale tests remain.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(parameters "${WORK}/parameters.cmake")
set(tests_file "${WORK}/tests.cmake")
file(WRITE "${parameters}"
  "set(proctor_target [==[fake_listing]==])\n"
  "set(proctor_arg_WORKING_DIRECTORY [==[${WORK}]==])\n"
  "set(proctor_arg_TEST_PREFIX [==[]==])\n"
  "set(proctor_arg_TEST_SUFFIX [==[]==])\n"
  "set(proctor_arg_DISCOVERY_TIMEOUT [==[2]==])\n"
  "set(proctor_arg_EXTRA_ARGS)\n"
  "set(proctor_arg_PROPERTIES)\n"
  "set(proctor_executable [==[${FAKE}]==])\n"
  "set(proctor_emulator [==[]==])\n")

# discover(MODE): runs the script with FAKE_LISTING_MODE=MODE; sets
# `result` and `output` (what it printed, where CMake reports failures).
function(discover mode)
  file(WRITE "${tests_file}" "# a stale tests file\n")
  set(ENV{FAKE_LISTING_MODE} "${mode}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DPROCTOR_PARAMETERS=${parameters}"
            "-DPROCTOR_TESTS_FILE=${tests_file}" -P "${SCRIPT}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps the lines of a message; runs of white space compare as one.
  string(REGEX REPLACE "[ \n]+" " " output "${out}${err}")
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# A plain listing works: the file is written anew.
discover("")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a good listing failed to be discovered:\n${output}")
endif()
file(READ "${tests_file}" written)
string(FIND "${written}" "add_test([=[plain::passes]=]" at)
if(at EQUAL -1)
  message(SEND_ERROR "the tests file lacks plain::passes:\n${written}")
endif()

# MODE and a piece of the message that must explain the failure.
set(modes fail garbage stray duplicate slow)
set(message_fail "listing the tests of fake_listing failed")
set(detail_fail "fake_listing: cannot list")
set(message_garbage "gave a line that is not \"<name>: test\" nor \"<name>: benchmark\"")
set(detail_garbage "ns::no_kind")
set(message_stray "lists \"ns::not_listed\" as ignored but not among its tests")
set(detail_stray "ns::not_listed")
set(message_duplicate "fake_listing lists a test name twice")
set(detail_duplicate "proctor_discover_tests")
set(message_slow "listing the tests of fake_listing failed")
set(detail_slow "timeout")

foreach(mode IN LISTS modes)
  discover(${mode})
  if(result EQUAL 0)
    message(SEND_ERROR "${mode}: the discovery succeeded:\n${output}")
  endif()
  foreach(piece IN ITEMS "${message_${mode}}" "${detail_${mode}}")
    string(FIND "${output}" "${piece}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${mode}: the message lacks \"${piece}\":\n${output}")
    endif()
  endforeach()
  if(EXISTS "${tests_file}")
    message(SEND_ERROR "${mode}: the stale tests file was left behind")
  endif()
endforeach()
