# A test file pays for every header that <proctor/proctor.h> includes, so
# the public headers reach only the light corners of the C++ standard
# library: the headers below and the internals they include. Lists what
# HEADER brings in (the compiler's -M output) and fails on any other file
# of the C++ standard library.
#   COMPILER    the compiler
#   INCLUDE_DIR proctor's include directory
#   HEADER      the public header, as included ("proctor/proctor.h")
#   WORK        a scratch directory
cmake_minimum_required(VERSION 3.25)

set(allowed
  cstddef cstdint type_traits iosfwd new cwchar
  bits/c\\+\\+config\\.h bits/os_defines\\.h bits/cpu_defines\\.h pstl/pstl_config\\.h
  bits/stringfwd\\.h bits/memoryfwd\\.h bits/postypes\\.h bits/exception\\.h)
list(JOIN allowed "|" allowed_pattern)

file(MAKE_DIRECTORY ${WORK})
set(source ${WORK}/includes.cc)
file(WRITE ${source} "#include <${HEADER}>\n")
execute_process(
  COMMAND ${COMPILER} -std=c++20 -M -I${INCLUDE_DIR} ${source}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE dependencies
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMPILER} could not list the includes of <${HEADER}>:\n${err}")
endif()

string(REGEX REPLACE "[ \t\r\n\\\\]+" ";" dependencies "${dependencies}")
set(heavy)
foreach(file IN LISTS dependencies)
  # Files of the C++ standard library only: C headers are cheap.
  if(NOT file MATCHES "/c\\+\\+/[0-9.]+/")
    continue()
  endif()
  string(REGEX REPLACE ".*/c\\+\\+/[0-9.]+/" "" name "${file}")
  if(NOT name MATCHES "^(${allowed_pattern})$")
    list(APPEND heavy ${name})
  endif()
endforeach()
if(heavy)
  list(JOIN heavy "\n  " heavy)
  message(FATAL_ERROR "<${HEADER}> includes more of the standard library than it may:\n  ${heavy}")
endif()
message("<${HEADER}> includes only the light standard headers")
