# The terminfo decoder (with the terminal on top) and the
# parameterized-string expander; seeds in corpus/terminfo and corpus/tparm.
proctor_fuzzer(terminfo_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminfo_fuzz.cc LIBS proctor_terminal)
proctor_fuzzer(tparm_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tparm_fuzz.cc LIBS proctor_terminal)
