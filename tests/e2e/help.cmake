proctor_test(e2e_help_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/help_test.cc)
