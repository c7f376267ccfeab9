# Where a test that crashed or hung was last known to be (the last check it
# reached and the section it was in), end to end in every format, in
# workers and in the harness's process; and the timeline of a run over them.
proctor_example_e2e(places_e2e_test proctor_places_tests places/places_test.cc
  SOURCES last_place_test.cc trace_test.cc)
