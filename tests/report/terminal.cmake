# Terminal descriptions: the parameterized-string expander, the decoder and
# directory search (with entries compiled by tic), and a comparison with the
# system terminfo library over its whole database.
find_program(PROCTOR_TIC_EXECUTABLE tic REQUIRED)

proctor_test(tparm_test SOURCES tparm_test.cc LIBS proctor_report)

proctor_test(terminfo_test SOURCES terminfo_test.cc LIBS proctor_report)
target_compile_definitions(terminfo_test PRIVATE PROCTOR_TIC="${PROCTOR_TIC_EXECUTABLE}")
