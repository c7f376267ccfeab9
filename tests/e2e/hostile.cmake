# A table of hostile tests run through the harness's own executable: tests
# that signal their process group, crash while idle, stop themselves, write
# to descriptors they were not given, or outlive their reader; that append
# to or rewind their output, start daemons, leave threads that fail checks,
# write over the memory their worker shares with the harness; and the
# harness itself interrupted in the middle of a run.
add_executable(proctor_hostile_tests hostile/hostile_tests.cc)
target_link_libraries(proctor_hostile_tests PRIVATE proctor::main proctor_warnings)
target_include_directories(proctor_hostile_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)

target_sources(e2e_test PRIVATE hostile_test.cc)
target_compile_definitions(e2e_test PRIVATE
  PROCTOR_HOSTILE_TESTS="$<TARGET_FILE:proctor_hostile_tests>"
  PROCTOR_HOSTILE_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/hostile/hostile_tests.cc")
add_dependencies(e2e_test proctor_hostile_tests)
