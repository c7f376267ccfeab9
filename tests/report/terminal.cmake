# Terminal descriptions: the parameterized-string expander, the decoder and
# directory search (with entries compiled by tic), and a comparison with the
# system terminfo library over its whole database.
find_program(PROCTOR_TIC_EXECUTABLE tic REQUIRED)

proctor_test(tparm_test SOURCES tparm_test.cc LIBS proctor_report)

proctor_test(terminfo_test SOURCES terminfo_test.cc LIBS proctor_report)
target_compile_definitions(terminfo_test PRIVATE PROCTOR_TIC="${PROCTOR_TIC_EXECUTABLE}")

find_library(PROCTOR_TINFO_LIBRARY NAMES tinfo)
find_path(PROCTOR_TERM_H_DIR term.h)
if(PROCTOR_TINFO_LIBRARY AND PROCTOR_TERM_H_DIR)
  proctor_test(terminfo_reference_test SOURCES terminfo_reference_test.cc LIBS proctor_report)
  target_include_directories(terminfo_reference_test SYSTEM PRIVATE ${PROCTOR_TERM_H_DIR})
  target_link_libraries(terminfo_reference_test PRIVATE ${PROCTOR_TINFO_LIBRARY})
  target_compile_definitions(terminfo_reference_test PRIVATE
    PROCTOR_TIC="${PROCTOR_TIC_EXECUTABLE}")
else()
  message(STATUS "libtinfo or <term.h> not found (libncurses-dev): "
                 "terminfo_reference_test is not built")
endif()
