# The expected deaths of examples/shapes/deaths.cc end to end: every way a
# death check passes and fails, in every format, in workers and in process.
proctor_test(deaths_e2e_test SOURCES deaths_test.cc LIBS)
target_compile_definitions(deaths_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:shapes_deaths>"
  PROCTOR_EXAMPLE_SOURCES="${PROJECT_SOURCE_DIR}/examples/shapes")
add_dependencies(deaths_e2e_test shapes_deaths)
