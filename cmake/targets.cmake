# The targets a project links, whichever way it brings proctor in
# (find_package, add_subdirectory, FetchContent):
#
#   proctor::proctor  the public headers (include/) and the harness libraries;
#                     the project writes its own main.
#   proctor::main     the same with proctor's main, which runs the registered
#                     tests under proctor's command line.
#
# Both carry C++20, the language of the public header. Nothing else reaches
# the project: not the headers under src/, not proctor's warning flags.
include(GNUInstallDirs)

get_property(proctor_libraries GLOBAL PROPERTY PROCTOR_LIBRARIES)

add_library(proctor_harness INTERFACE)
target_include_directories(proctor_harness INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(proctor_harness INTERFACE cxx_std_20)
foreach(library IN LISTS proctor_libraries)
  # LINK_ONLY: the archive is linked, its usage requirements (src/) stay
  # behind.
  target_link_libraries(proctor_harness INTERFACE $<LINK_ONLY:${library}>)
endforeach()
set_target_properties(proctor_harness PROPERTIES EXPORT_NAME proctor)
add_library(proctor::proctor ALIAS proctor_harness)

# proctor_main's object is linked whole rather than taken from the archive
# when something needs it: a test executable that defines a main of its own
# and also links proctor::main then fails to link with "multiple definition
# of `main'", instead of quietly running its own main and none of proctor's
# command line. (TARGET_NAME lets the export name the installed archive.)
add_library(proctor_with_main INTERFACE)
target_link_libraries(proctor_with_main INTERFACE
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,$<TARGET_NAME:proctor_main>>")
set_target_properties(proctor_with_main PROPERTIES EXPORT_NAME main)
add_library(proctor::main ALIAS proctor_with_main)

# Suites written in GoogleTest's dialect: proctor::gtest puts proctor's
# header where <gtest/gtest.h> and <gmock/gmock.h> are looked for;
# proctor::gtest_main adds GoogleTest's main (InitGoogleTest, RUN_ALL_TESTS).
add_library(proctor_gtest INTERFACE)
target_include_directories(proctor_gtest INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/proctor/compat>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/proctor/compat>)
target_link_libraries(proctor_gtest INTERFACE proctor_harness
  $<LINK_ONLY:proctor_gtest_runtime>)
set_target_properties(proctor_gtest PROPERTIES EXPORT_NAME gtest)
add_library(proctor::gtest ALIAS proctor_gtest)

add_library(proctor_gtest_with_main INTERFACE)
target_link_libraries(proctor_gtest_with_main INTERFACE proctor_gtest
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,$<TARGET_NAME:proctor_gtest_main>>")
set_target_properties(proctor_gtest_with_main PROPERTIES EXPORT_NAME gtest_main)
add_library(proctor::gtest_main ALIAS proctor_gtest_with_main)

# Suites written in doctest's dialect: proctor::doctest puts proctor's header
# where <doctest/doctest.h>, <doctest.h> and "doctest.hpp" are looked for
# (placed before a vendored copy of doctest); proctor::doctest_main adds
# doctest's main.
add_library(proctor_doctest INTERFACE)
target_include_directories(proctor_doctest INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/proctor/compat/doctest>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/proctor/compat/doctest>)
target_link_libraries(proctor_doctest INTERFACE proctor_harness
  $<LINK_ONLY:proctor_doctest_runtime>)
set_target_properties(proctor_doctest PROPERTIES EXPORT_NAME doctest)
add_library(proctor::doctest ALIAS proctor_doctest)

add_library(proctor_doctest_with_main INTERFACE)
target_link_libraries(proctor_doctest_with_main INTERFACE proctor_doctest
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,$<TARGET_NAME:proctor_doctest_main>>")
set_target_properties(proctor_doctest_with_main PROPERTIES EXPORT_NAME doctest_main)
add_library(proctor::doctest_main ALIAS proctor_doctest_with_main)
