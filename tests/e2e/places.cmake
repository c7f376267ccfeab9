# Where a test that crashed or hung was last known to be (the last check it
# reached and the section it was in), end to end in every format, in
# workers and in the harness's process; and the timeline of a run over them.
add_executable(proctor_places_tests places/places_test.cc)
target_link_libraries(proctor_places_tests PRIVATE proctor::main proctor_warnings)

proctor_test(places_e2e_test SOURCES last_place_test.cc trace_test.cc LIBS)
target_compile_definitions(places_e2e_test PRIVATE
  PROCTOR_EXAMPLE="$<TARGET_FILE:proctor_places_tests>"
  PROCTOR_EXAMPLE_SOURCES="${CMAKE_CURRENT_LIST_DIR}/places")
add_dependencies(places_e2e_test proctor_places_tests)
