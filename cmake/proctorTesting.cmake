# CMake functions for test executables built with proctor: two that
# register their tests with CTest, one that links libraries of tests.
# Available after find_package(proctor), add_subdirectory or
# FetchContent_MakeAvailable.
#
#   proctor_add_tests(<target>
#                     [NAME <name>]                 default: <target>
#                     [EXTRA_ARGS <arg>...]
#                     [WORKING_DIRECTORY <dir>]     default: the current binary dir
#                     [PROPERTIES <name> <value>...])
#
# Registers the whole executable as one CTest test. The recommended way:
# proctor runs the tests of one executable in parallel itself, and its
# report names every failure.
#
#   proctor_discover_tests(<target>
#                          [EXTRA_ARGS <arg>...]
#                          [WORKING_DIRECTORY <dir>]
#                          [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#                          [PROPERTIES <name> <value>...]
#                          [DISCOVERY_TIMEOUT <seconds>])   default: 30
#
# Registers every test of the executable as a CTest test of its own, named
# <prefix><test name><suffix> and run as `<target> <extra args> --exact --
# <test name>`. The tests are listed after each build (--list --format
# terse); benchmarks are left out, and ignored tests are registered
# disabled. WORKING_DIRECTORY applies to the listing too. Until the target
# is built, a test <target>_NOT_BUILT stands in and fails.
#
# Arguments and property values follow CMake's list rules: a semicolon
# separates items unless escaped, and square brackets must balance.
#
#   proctor_link_test_libraries(<target> <library>...)
#
# Links libraries that hold tests into the test executable <target> whole.
# A test registers itself from a static initialiser that nothing calls, so
# the linker takes no object of a static library for it: linked with
# target_link_libraries, such a library's tests vanish and the executable
# runs 0 tests. Static libraries are linked with CMake's WHOLE_ARCHIVE
# feature, object libraries as they are (their objects are always linked
# whole); their usage requirements (include directories, the libraries they
# link) reach <target> as with target_link_libraries(<target> PRIVATE ...).
# A library linked this way must not also reach <target> plainly, through
# another library: CMake refuses to link it both ways.
include_guard(GLOBAL)

# Checks that `target` is an executable target; `command` names the caller.
function(_proctor_check_executable command target)
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "${command}: no target named \"${target}\"")
  endif()
  get_target_property(type "${target}" TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "${command}: \"${target}\" is a ${type}, not an executable")
  endif()
endfunction()

# Sets `out` to `text` as a CMake bracket argument, whose content is taken
# literally whatever it holds.
function(_proctor_bracket out text)
  set(equals "=")
  while(text MATCHES "]${equals}")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

function(proctor_add_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;WORKING_DIRECTORY" "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "proctor_add_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  _proctor_check_executable(proctor_add_tests "${target}")
  if(NOT DEFINED arg_NAME)
    set(arg_NAME "${target}")
  endif()
  if(NOT DEFINED arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  add_test(NAME "${arg_NAME}" COMMAND "${target}" ${arg_EXTRA_ARGS}
           WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  if(arg_PROPERTIES)
    set_tests_properties("${arg_NAME}" PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

function(proctor_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "WORKING_DIRECTORY;TEST_PREFIX;TEST_SUFFIX;DISCOVERY_TIMEOUT" "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "proctor_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  _proctor_check_executable(proctor_discover_tests "${target}")
  if(NOT DEFINED arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT DEFINED arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 30)
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR
      "proctor_discover_tests: DISCOVERY_TIMEOUT is \"${arg_DISCOVERY_TIMEOUT}\", "
      "should be a positive number of seconds")
  endif()

  # One set of files per call, so that one target can be discovered twice
  # (with different arguments and prefixes, say).
  get_property(calls TARGET "${target}" PROPERTY PROCTOR_DISCOVERY_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(TARGET "${target}" PROPERTY PROCTOR_DISCOVERY_CALLS ${calls})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_proctor_${calls}")

  # A multi-configuration generator gets one tests file per configuration;
  # ctest includes the one of the configuration it tests (-C).
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(parameters_file "${base}_parameters-$<CONFIG>.cmake")
    set(tests_file "${base}_tests-$<CONFIG>.cmake")
    _proctor_bracket(tests_stem "${base}_tests-")
    set(tests_file_at_test_time "string(CONCAT tests_file ${tests_stem} \"\${CTEST_CONFIGURATION_TYPE}\" .cmake)")
  else()
    set(parameters_file "${base}_parameters.cmake")
    set(tests_file "${base}_tests.cmake")
    _proctor_bracket(tests_path "${tests_file}")
    set(tests_file_at_test_time "set(tests_file ${tests_path})")
  endif()

  # What the discovery script needs, written as CMake code that sets each
  # value literally; generator expressions (the executable's path, any in
  # the arguments or properties) are evaluated per configuration.
  set(parameters "")
  foreach(name IN ITEMS target arg_WORKING_DIRECTORY arg_TEST_PREFIX arg_TEST_SUFFIX
                        arg_DISCOVERY_TIMEOUT)
    _proctor_bracket(value "${${name}}")
    string(APPEND parameters "set(proctor_${name} ${value})\n")
  endforeach()
  foreach(name IN ITEMS arg_EXTRA_ARGS arg_PROPERTIES)
    string(APPEND parameters "set(proctor_${name})\n")
    foreach(item IN LISTS ${name})
      # A value that is itself a list (ENVIRONMENT "A=1;B=2") stays one item.
      string(REPLACE ";" "\\;" item "${item}")
      _proctor_bracket(value "${item}")
      string(APPEND parameters "list(APPEND proctor_${name} ${value})\n")
    endforeach()
  endforeach()
  _proctor_bracket(executable "$<TARGET_FILE:${target}>")
  _proctor_bracket(emulator "$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>")
  string(APPEND parameters "set(proctor_executable ${executable})\n"
                           "set(proctor_emulator ${emulator})\n")
  file(GENERATE OUTPUT "${parameters_file}" CONTENT "${parameters}")

  add_custom_command(TARGET "${target}" POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}"
            "-DPROCTOR_PARAMETERS=${parameters_file}"
            "-DPROCTOR_TESTS_FILE=${tests_file}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/proctorDiscoverTests.cmake"
    COMMENT "Listing the tests of ${target}"
    VERBATIM)

  _proctor_bracket(not_built "${target}_NOT_BUILT")
  file(WRITE "${base}_include.cmake"
    "# Written by proctor_discover_tests for ${target}.\n"
    "${tests_file_at_test_time}\n"
    "if(EXISTS \"\${tests_file}\")\n"
    "  include(\"\${tests_file}\")\n"
    "else()\n"
    "  add_test(${not_built} ${not_built})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

function(proctor_link_test_libraries target)
  _proctor_check_executable(proctor_link_test_libraries "${target}")
  if(NOT ARGN)
    message(FATAL_ERROR "proctor_link_test_libraries: no library given for \"${target}\"")
  endif()
  foreach(library IN LISTS ARGN)
    if(NOT TARGET "${library}")
      message(FATAL_ERROR "proctor_link_test_libraries: no target named \"${library}\"")
    endif()
    get_target_property(type "${library}" TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_link_libraries("${target}" PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
    elseif(type STREQUAL "OBJECT_LIBRARY")
      target_link_libraries("${target}" PRIVATE "${library}")
    else()
      message(FATAL_ERROR
        "proctor_link_test_libraries: \"${library}\" is a ${type}; tests are linked whole "
        "from a STATIC or OBJECT library")
    endif()
  endforeach()
endfunction()
