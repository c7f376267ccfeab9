proctor_fuzzer(wrap_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wrap_fuzz.cc LIBS proctor_cli)
proctor_fuzzer(parse_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/parse_fuzz.cc LIBS proctor_cli)
