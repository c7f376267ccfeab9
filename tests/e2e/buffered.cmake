# Output held in the worker's stdout buffer end to end: tests that print and
# then crash, abort, overflow their stack, run past their limit or are
# interrupted show every byte they printed; tests that fork show theirs
# once.
add_executable(proctor_buffered_tests buffered/buffered_tests.cc)
target_link_libraries(proctor_buffered_tests PRIVATE proctor::main proctor_warnings)

proctor_test(buffered_e2e_test SOURCES buffered_test.cc LIBS)
target_compile_definitions(buffered_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_buffered_tests>"
  PROCTOR_EXAMPLE_SOURCES="${CMAKE_CURRENT_LIST_DIR}/buffered")
add_dependencies(buffered_e2e_test proctor_buffered_tests)
