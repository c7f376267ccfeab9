# The doctest-dialect example (examples/doctest) end to end.
proctor_test(doctest_e2e_test SOURCES doctest_test.cc LIBS)
target_compile_definitions(doctest_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_doctest_example>"
  PROCTOR_EXAMPLE_SOURCES="${PROJECT_SOURCE_DIR}/examples/doctest")
add_dependencies(doctest_e2e_test proctor_doctest_example)
