# Time limits end to end: a table of a thousand quick tests around a few
# that hang past their limits, run in workers and in the harness's process,
# in every format, with limits from the attribute and from
# PROCTOR_TEST_TIMEOUT.
proctor_example_e2e(timeouts_e2e_test proctor_timeouts_tests timeouts/timeouts_tests.cc SOURCES timeouts_test.cc)
