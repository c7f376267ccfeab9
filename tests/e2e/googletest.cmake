# The GoogleTest-dialect example (examples/googletest) end to end: its
# assertions, fixtures, parameterised and typed tests in every format, the
# GoogleTest variables and options, and a suite with its own main.
proctor_test(googletest_e2e_test SOURCES googletest_test.cc LIBS)
target_compile_definitions(googletest_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_googletest_example>"
  PROCTOR_OWN_MAIN="$<TARGET_FILE:proctor_googletest_own_main>"
  PROCTOR_EXAMPLE_SOURCES="${PROJECT_SOURCE_DIR}/examples/googletest")
add_dependencies(googletest_e2e_test proctor_googletest_example proctor_googletest_own_main)
