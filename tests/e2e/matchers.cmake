# The matchers example (examples/matchers) end to end: every matcher,
# passing and failing, in every format, in workers and in process.
proctor_test(matchers_e2e_test SOURCES matchers_test.cc LIBS)
target_compile_definitions(matchers_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_matchers_example>"
  PROCTOR_EXAMPLE_SOURCES="${PROJECT_SOURCE_DIR}/examples/matchers")
add_dependencies(matchers_e2e_test proctor_matchers_example)
