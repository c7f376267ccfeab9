# An executable without tests links none of what only tests need: not the
# standard streams and their initialiser, not the string streams and the
# locales they bring, not the code that prints values through them. Each
# would add start-up work to every run of such an executable.
#   NM          the symbol lister
#   EXECUTABLE  the executable without tests
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} ${EXECUTABLE} RESULT_VARIABLE status OUTPUT_VARIABLE symbols
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${EXECUTABLE} failed:\n${err}")
endif()

set(forbidden
  "_ZNSt8ios_base4InitC"                                   # the standard streams' initialiser
  "locale_inst"                                            # the locales of the string streams
  "_ZN7proctor6detail17describe_streamed"                  # values printed with operator<<
  "_ZN7proctor6detail22flush_standard_streamsEv")          # the streams' flush after a test
foreach(symbol IN LISTS forbidden)
  string(FIND "${symbols}" "${symbol}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${EXECUTABLE} links ${symbol}, which only executables with tests need")
  endif()
endforeach()
message("${EXECUTABLE} links nothing that only tests need")
