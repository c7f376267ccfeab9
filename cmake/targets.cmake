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


# proctor::<dialect> and proctor::<dialect>_main for suites written in
# another framework's dialect: the first puts proctor's header where the
# framework's is looked for (include/proctor/<compat>) and links the
# dialect's library; the second adds the framework's main, linked whole.
function(proctor_dialect_targets dialect compat)
  add_library(proctor_${dialect} INTERFACE)
  target_include_directories(proctor_${dialect} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/proctor/${compat}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/proctor/${compat}>)
  target_link_libraries(proctor_${dialect} INTERFACE proctor_harness
    $<LINK_ONLY:proctor_${dialect}_runtime>)
  set_target_properties(proctor_${dialect} PROPERTIES EXPORT_NAME ${dialect})
  add_library(proctor::${dialect} ALIAS proctor_${dialect})

  add_library(proctor_${dialect}_with_main INTERFACE)
  target_link_libraries(proctor_${dialect}_with_main INTERFACE proctor_${dialect}
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,$<TARGET_NAME:proctor_${dialect}_main>>")
  set_target_properties(proctor_${dialect}_with_main PROPERTIES EXPORT_NAME ${dialect}_main)
  add_library(proctor::${dialect}_main ALIAS proctor_${dialect}_with_main)
endfunction()

# GoogleTest: <gtest/gtest.h> and <gmock/gmock.h> lead to proctor's header.
proctor_dialect_targets(gtest compat)
# doctest: <doctest/doctest.h>, <doctest.h> and <doctest.hpp> do, placed
# before a vendored copy of doctest.
proctor_dialect_targets(doctest compat/doctest)
