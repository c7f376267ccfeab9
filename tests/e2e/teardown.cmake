# How a test executable ends: its static destructors and exit handlers run
# once, in the harness, after the report; never in the workers.
add_executable(proctor_teardown_tests teardown/teardown_tests.cc)
target_link_libraries(proctor_teardown_tests PRIVATE proctor::main proctor_warnings)

proctor_test(teardown_e2e_test SOURCES teardown_test.cc LIBS)
target_compile_definitions(teardown_e2e_test PRIVATE
  PROCTOR_TEARDOWN_TESTS="$<TARGET_FILE:proctor_teardown_tests>")
add_dependencies(teardown_e2e_test proctor_teardown_tests)
