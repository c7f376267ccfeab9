# The assertions example (examples/assertions) end to end: every check,
# passing and failing, in every format, in workers and in process.
proctor_test(assertions_e2e_test SOURCES assertions_test.cc LIBS)
target_compile_definitions(assertions_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_assertions_example>"
  PROCTOR_EXAMPLE_SOURCES="${PROJECT_SOURCE_DIR}/examples/assertions")
add_dependencies(assertions_e2e_test proctor_assertions_example)
