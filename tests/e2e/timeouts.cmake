# Time limits end to end: a table of a thousand quick tests around a few
# that hang past their limits, run in workers and in the harness's process,
# in every format, with limits from the attribute and from
# PROCTOR_TEST_TIMEOUT.
add_executable(proctor_timeouts_tests timeouts/timeouts_tests.cc)
target_link_libraries(proctor_timeouts_tests PRIVATE proctor::main proctor_warnings)

proctor_test(timeouts_e2e_test SOURCES timeouts_test.cc LIBS)
target_compile_definitions(timeouts_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_timeouts_tests>"
  PROCTOR_EXAMPLE_SOURCES="${CMAKE_CURRENT_LIST_DIR}/timeouts")
add_dependencies(timeouts_e2e_test proctor_timeouts_tests)
