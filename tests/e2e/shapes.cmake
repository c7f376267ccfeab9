# The shapes example (examples/shapes) end to end: fixtures, sections and
# parameterised tests in every format, one worker and several, shuffled,
# sharded and listed.
proctor_test(shapes_e2e_test SOURCES shapes_test.cc LIBS)
target_compile_definitions(shapes_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_shapes_example>"
  PROCTOR_EXAMPLE_SOURCES="${PROJECT_SOURCE_DIR}/examples/shapes")
add_dependencies(shapes_e2e_test proctor_shapes_example)
