# Compiles SOURCE to OBJECT under one strict warning set with -Werror.
#   CHECK    gcc | clang_gcc_set | clang_everything
#   COMPAT   for a file in another framework's dialect, the directory
#            under include/proctor/ its headers are found in
#   VARIANT  clean (must compile) | headers_first (must compile, proctor's
#            headers included before the standard ones) | own_warning (must
#            fail, on the line marked in SOURCE and nowhere inside proctor's
#            headers)
cmake_minimum_required(VERSION 3.25)

set(gcc_set -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast
    -Wuseless-cast -Weffc++ -Wdouble-promotion -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wnull-dereference -Wformat=2 -Wzero-as-null-pointer-constant -Wundef)
set(clang_set -Weverything -Wno-c++98-compat -Wno-c++98-compat-pedantic -Wno-padded
    -Wno-unused-macros)

if(CHECK STREQUAL "gcc")
  find_program(compiler NAMES g++)
  set(package g++)
  set(flags ${gcc_set})
elseif(CHECK STREQUAL "clang_gcc_set")
  find_program(compiler NAMES clang++ clang++-14)
  set(package clang)
  # -Wuseless-cast is g++'s alone.
  set(flags ${gcc_set} -Wno-unknown-warning-option)
elseif(CHECK STREQUAL "clang_everything")
  find_program(compiler NAMES clang++ clang++-14)
  set(package clang)
  set(flags ${clang_set})
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
if(NOT compiler)
  message("SKIPPED: no ${package} compiler found; install the Debian package ${package}")
  return()
endif()

# -O2: some of g++'s warnings (-Wnull-dereference) come from its optimiser;
# clang's all come from the front end, which is quicker alone, and so does
# the user's own warning.
set(mode -O2 -c -o ${OBJECT})
if(NOT CHECK STREQUAL "gcc")
  set(mode -fsyntax-only)
endif()
# A file in another dialect includes <gtest/gtest.h> or <doctest/doctest.h>
# from the directory proctor::gtest or proctor::doctest adds.
set(extra_includes)
if(COMPAT)
  set(extra_includes -I${INCLUDE_DIR}/proctor/${COMPAT})
endif()
if(VARIANT STREQUAL "own_warning")
  set(mode -fsyntax-only -DPROCTOR_CHECK_OWN_WARNING)
elseif(VARIANT STREQUAL "headers_first")
  list(APPEND mode -DPROCTOR_HEADERS_FIRST)
endif()
execute_process(
  COMMAND ${compiler} -std=c++20 -Werror ${flags} ${mode} -I${INCLUDE_DIR} ${extra_includes}
          ${SOURCE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

if(NOT VARIANT STREQUAL "own_warning")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${compiler} ${CHECK}: the public headers do not compile cleanly:\n${out}${err}")
  endif()
  message("${compiler} ${CHECK}: no warning")
  return()
endif()

if(status EQUAL 0)
  message(FATAL_ERROR "${compiler} ${CHECK}: the user's own warning was silenced")
endif()
string(REGEX MATCHALL "[^\n]*(warning|error):[^\n]*" diagnostics "${err}")
foreach(diagnostic IN LISTS diagnostics)
  if(diagnostic MATCHES "include/proctor/")
    message(FATAL_ERROR "${compiler} ${CHECK}: a diagnostic inside proctor's headers:\n${err}")
  endif()
endforeach()
# The line of the marker: the newlines before it, plus one.
file(READ ${SOURCE} content)
string(FIND "${content}" "the user's own warning" at)
string(SUBSTRING "${content}" 0 ${at} before)
string(REGEX REPLACE "[^\n]" "" newlines "${before}")
string(LENGTH "${newlines}" own_line)
math(EXPR own_line "${own_line} + 1")
get_filename_component(source_name ${SOURCE} NAME)
if(NOT err MATCHES "${source_name}:${own_line}:")
  message(FATAL_ERROR "${compiler} ${CHECK}: expected the warning on line ${own_line}:\n${err}")
endif()
message("${compiler} ${CHECK}: the user's own warning still fails the build")
