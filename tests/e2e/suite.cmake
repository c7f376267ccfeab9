# End-to-end tests of the harness with a real test table: the example suite
# (examples/suite) under every format, selection, environment setting and
# hostile surroundings; a table that names a test twice, one with more
# tests than a terse line holds, and one whose output is awkward to carry.
add_executable(proctor_duplicate_names duplicate/first.cc duplicate/second.cc)
target_link_libraries(proctor_duplicate_names PRIVATE proctor::main proctor_warnings)
add_executable(proctor_many_tests many/many_tests.cc)
target_link_libraries(proctor_many_tests PRIVATE proctor::main proctor_warnings)
add_executable(proctor_awkward_tests awkward/awkward_tests.cc)
target_link_libraries(proctor_awkward_tests PRIVATE proctor::main proctor_warnings)
add_executable(proctor_nonblocking_tests nonblocking/nonblocking_tests.cc)
target_link_libraries(proctor_nonblocking_tests PRIVATE proctor::main proctor_warnings)

target_sources(e2e_test PRIVATE suite_test.cc suite_selection_test.cc suite_environment_test.cc
  suite_robustness_test.cc awkward_output_test.cc suite_delivery_test.cc)
target_compile_definitions(e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_example>"
  PROCTOR_EXAMPLE_SOURCES="${PROJECT_SOURCE_DIR}/examples/suite"
  PROCTOR_DUPLICATE_NAMES="$<TARGET_FILE:proctor_duplicate_names>"
  PROCTOR_DUPLICATE_SOURCES="${CMAKE_CURRENT_LIST_DIR}/duplicate"
  PROCTOR_MANY_TESTS="$<TARGET_FILE:proctor_many_tests>"
  PROCTOR_AWKWARD_TESTS="$<TARGET_FILE:proctor_awkward_tests>"
  PROCTOR_AWKWARD_SOURCE="${CMAKE_CURRENT_LIST_DIR}/awkward/awkward_tests.cc"
  PROCTOR_NONBLOCKING_TESTS="$<TARGET_FILE:proctor_nonblocking_tests>")
add_dependencies(e2e_test proctor_example proctor_duplicate_names proctor_many_tests
  proctor_awkward_tests proctor_nonblocking_tests)
