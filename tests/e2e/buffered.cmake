# Output held in the worker's stdout buffer end to end: tests that print and
# then crash, abort, overflow their stack, run past their limit or are
# interrupted show every byte they printed; tests that fork show theirs
# once.
proctor_example_e2e(buffered_e2e_test proctor_buffered_tests buffered/buffered_tests.cc SOURCES buffered_test.cc)
