proctor_test(help_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/help_test.cc LIBS proctor_cli)
