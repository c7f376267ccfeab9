# Run after a test executable is built (see proctor_discover_tests in
# proctorTesting.cmake):
#
#   cmake -DPROCTOR_PARAMETERS=<file> -DPROCTOR_TESTS_FILE=<file> -P proctorDiscoverTests.cmake
#
# Lists the executable's tests, then its ignored tests, and writes to
# PROCTOR_TESTS_FILE the CTest code that registers each test, the ignored
# ones disabled. A listing holds one "<name>: test" or "<name>: benchmark"
# line per entry.
cmake_minimum_required(VERSION 3.17)

include("${PROCTOR_PARAMETERS}")
# A failed listing leaves no stale tests behind.
file(REMOVE "${PROCTOR_TESTS_FILE}")

# Test names may hold any character but a newline. While the listing is
# split into lines, characters that CMake lists treat specially stand in
# for bytes that no name holds, and return afterwards.
string(ASCII 1 proctor_backslash)
string(ASCII 2 proctor_semicolon)
string(ASCII 3 proctor_open_bracket)
string(ASCII 4 proctor_close_bracket)

function(proctor_decode out text)
  string(REPLACE "${proctor_backslash}" "\\" text "${text}")
  string(REPLACE "${proctor_semicolon}" ";" text "${text}")
  string(REPLACE "${proctor_open_bracket}" "[" text "${text}")
  string(REPLACE "${proctor_close_bracket}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(proctor_bracket out text)
  set(equals "=")
  while(text MATCHES "]${equals}")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# Sets `out` to the (encoded) names of the tests, not benchmarks, that the
# executable lists when given `ARGN` after its path.
function(proctor_list_tests out)
  execute_process(
    COMMAND ${proctor_emulator} "${proctor_executable}" ${ARGN}
    WORKING_DIRECTORY "${proctor_arg_WORKING_DIRECTORY}"
    TIMEOUT ${proctor_arg_DISCOVERY_TIMEOUT}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  string(JOIN " " shown_command ${proctor_emulator} "${proctor_executable}" ${ARGN})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "proctor_discover_tests: listing the tests of ${proctor_target} failed.\n"
                        "  Command: ${shown_command}\n"
                        "  Result: ${result}\n"
                        "  Output:\n${output}${errors}")
  endif()
  string(REPLACE "\\" "${proctor_backslash}" output "${output}")
  string(REPLACE ";" "${proctor_semicolon}" output "${output}")
  string(REPLACE "[" "${proctor_open_bracket}" output "${output}")
  string(REPLACE "]" "${proctor_close_bracket}" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.+): test$")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "" OR line MATCHES "^.+: benchmark$")
      # Benchmarks are not tests to CTest.
    else()
      proctor_decode(line "${line}")
      message(FATAL_ERROR "proctor_discover_tests: listing the tests of ${proctor_target} "
                          "gave a line that is not \"<name>: test\" nor \"<name>: benchmark\":\n"
                          "  ${line}\n"
                          "  Command: ${shown_command}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

proctor_list_tests(tests --list --format terse)
proctor_list_tests(ignored --ignored --list --format terse)

set(unique ${tests})
list(REMOVE_DUPLICATES unique)
list(LENGTH tests count)
list(LENGTH unique unique_count)
if(NOT count EQUAL unique_count)
  message(FATAL_ERROR "proctor_discover_tests: ${proctor_target} lists a test name twice")
endif()

# The command of every test, but for the name at its end.
set(command "")
foreach(word IN LISTS proctor_emulator)
  proctor_bracket(word "${word}")
  string(APPEND command " ${word}")
endforeach()
proctor_bracket(word "${proctor_executable}")
string(APPEND command " ${word}")
foreach(word IN LISTS proctor_arg_EXTRA_ARGS)
  proctor_bracket(word "${word}")
  string(APPEND command " ${word}")
endforeach()
proctor_bracket(working_directory "${proctor_arg_WORKING_DIRECTORY}")
set(properties " WORKING_DIRECTORY ${working_directory}")
foreach(item IN LISTS proctor_arg_PROPERTIES)
  proctor_bracket(item "${item}")
  string(APPEND properties " ${item}")
endforeach()

set(content "# Written by proctor_discover_tests for ${proctor_target}.\n")
foreach(name IN LISTS tests)
  proctor_decode(decoded "${name}")
  proctor_bracket(test_name "${proctor_arg_TEST_PREFIX}${decoded}${proctor_arg_TEST_SUFFIX}")
  proctor_bracket(filter "${decoded}")
  string(APPEND content
    "add_test(${test_name}${command} --exact -- ${filter})\n"
    "set_tests_properties(${test_name} PROPERTIES${properties})\n")
endforeach()
foreach(name IN LISTS ignored)
  proctor_decode(decoded "${name}")
  if(NOT name IN_LIST tests)
    message(FATAL_ERROR "proctor_discover_tests: ${proctor_target} lists \"${decoded}\" "
                        "as ignored but not among its tests")
  endif()
  proctor_bracket(test_name "${proctor_arg_TEST_PREFIX}${decoded}${proctor_arg_TEST_SUFFIX}")
  string(APPEND content "set_tests_properties(${test_name} PROPERTIES DISABLED TRUE)\n")
endforeach()
file(WRITE "${PROCTOR_TESTS_FILE}" "${content}")
