# The installed package. `cmake --install` puts into the prefix:
#
#   include/proctor/...               the public headers
#   lib/libproctor_*.a                the harness archives and proctor_main
#   lib/cmake/proctor/                proctorConfig.cmake and its version file,
#                                     the exported targets, the CTest functions
#   lib/pkgconfig/proctor.pc          the harness, for builds without CMake
#   lib/pkgconfig/proctor-main.pc     the same with proctor's main
#   lib/pkgconfig/proctor-gtest.pc    suites in GoogleTest's dialect
#   lib/pkgconfig/proctor-gtest-main.pc  the same with GoogleTest's main
#   lib/pkgconfig/proctor-doctest.pc  suites in doctest's dialect
#   lib/pkgconfig/proctor-doctest-main.pc  the same with doctest's main
#
# The package is relocatable: the CMake files and the pkg-config files find
# the prefix from where they lie.
include(CMakePackageConfigHelpers)

set(PROCTOR_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/proctor" CACHE STRING
    "Where proctor's CMake package files go, relative to the install prefix")
set(PROCTOR_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where proctor's pkg-config files go, relative to the install prefix")

get_property(proctor_libraries GLOBAL PROPERTY PROCTOR_LIBRARIES)

# --- What the archives need, and the order they link in ---------------------

# Each archive's dependencies among the others; and what they need from
# outside proctor, which the package must name for its users too.
set(proctor_needs_threads FALSE)
set(proctor_system_libraries)
foreach(library IN LISTS proctor_libraries)
  set(proctor_needs_${library})
  get_target_property(items ${library} LINK_LIBRARIES)
  if(NOT items)
    set(items)
  endif()
  foreach(item IN LISTS items)
    if(item IN_LIST proctor_libraries)
      list(APPEND proctor_needs_${library} ${item})
    elseif(item MATCHES "^\\$<BUILD_INTERFACE:")
      # Needed to build proctor only.
    elseif(item STREQUAL "Threads::Threads")
      set(proctor_needs_threads TRUE)
    elseif(TARGET ${item} OR item MATCHES "^\\$<")
      message(FATAL_ERROR
        "${library} links ${item}, which the installed package cannot provide: "
        "teach cmake/install.cmake to find it for proctor's users "
        "(proctorConfig.cmake.in) and to name it in the pkg-config files.")
    elseif(item MATCHES "^-")
      list(APPEND proctor_system_libraries "${item}")
    else()
      list(APPEND proctor_system_libraries "-l${item}")
    endif()
  endforeach()
endforeach()

# Link order for a static link: every archive before the archives it needs.
# Repeatedly takes an archive that no remaining archive needs.
set(proctor_link_order)
set(remaining ${proctor_libraries})
while(remaining)
  set(picked "")
  foreach(candidate IN LISTS remaining)
    set(needed FALSE)
    foreach(other IN LISTS remaining)
      if(candidate IN_LIST proctor_needs_${other})
        set(needed TRUE)
      endif()
    endforeach()
    if(NOT needed)
      set(picked ${candidate})
      break()
    endif()
  endforeach()
  if(NOT picked)
    message(FATAL_ERROR "The proctor libraries need each other in a cycle: ${remaining}")
  endif()
  list(APPEND proctor_link_order ${picked})
  list(REMOVE_ITEM remaining ${picked})
endwhile()

# --- Targets and headers ------------------------------------------------------

# Exported as proctor::internal_<layer>: needed by the linker, not meant to
# be named by users.
foreach(library IN LISTS proctor_libraries)
  string(REGEX REPLACE "^proctor_" "" layer "${library}")
  set_target_properties(${library} PROPERTIES EXPORT_NAME internal_${layer})
endforeach()
set_target_properties(proctor_main PROPERTIES EXPORT_NAME internal_main)
set_target_properties(proctor_gtest_runtime PROPERTIES EXPORT_NAME internal_gtest_runtime)
set_target_properties(proctor_gtest_main PROPERTIES EXPORT_NAME internal_gtest_main)
set_target_properties(proctor_doctest_runtime PROPERTIES EXPORT_NAME internal_doctest_runtime)
set_target_properties(proctor_doctest_main PROPERTIES EXPORT_NAME internal_doctest_main)

install(TARGETS proctor_harness proctor_with_main proctor_main ${proctor_libraries}
                proctor_gtest proctor_gtest_with_main proctor_gtest_runtime proctor_gtest_main
                proctor_doctest proctor_doctest_with_main proctor_doctest_runtime
                proctor_doctest_main
  EXPORT proctorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/proctor
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# --- The CMake package ------------------------------------------------------

set(PROCTOR_CONFIG_DEPENDENCIES "")
if(proctor_needs_threads)
  string(APPEND PROCTOR_CONFIG_DEPENDENCIES "find_dependency(Threads)\n")
endif()
set(package_dir ${PROJECT_BINARY_DIR}/package)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/proctorConfig.cmake.in
  ${package_dir}/proctorConfig.cmake
  INSTALL_DESTINATION ${PROCTOR_INSTALL_CMAKEDIR})
# 0.x releases keep compatibility within a minor version only.
write_basic_package_version_file(${package_dir}/proctorConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(EXPORT proctorTargets
  NAMESPACE proctor::
  DESTINATION ${PROCTOR_INSTALL_CMAKEDIR})
install(FILES
  ${package_dir}/proctorConfig.cmake
  ${package_dir}/proctorConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/proctorTesting.cmake
  ${PROJECT_SOURCE_DIR}/cmake/proctorDiscoverTests.cmake
  DESTINATION ${PROCTOR_INSTALL_CMAKEDIR})

# --- pkg-config ---------------------------------------------------------------

# The prefix as seen from the .pc file, so that a moved prefix still works.
if(IS_ABSOLUTE "${PROCTOR_INSTALL_PKGCONFIGDIR}")
  set(PROCTOR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/${PROCTOR_INSTALL_PKGCONFIGDIR}" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(PROCTOR_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind IN ITEMS INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(PROCTOR_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(PROCTOR_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()

set(PROCTOR_PC_LIBS "")
foreach(library IN LISTS proctor_link_order)
  string(APPEND PROCTOR_PC_LIBS " -l$<TARGET_LINKER_FILE_BASE_NAME:${library}>")
endforeach()
foreach(item IN LISTS proctor_system_libraries)
  string(APPEND PROCTOR_PC_LIBS " ${item}")
endforeach()
if(proctor_needs_threads)
  string(APPEND PROCTOR_PC_LIBS " -pthread")
endif()
set(PROCTOR_PC_MAIN_LIBS
  "-Wl,--push-state,--whole-archive -l$<TARGET_LINKER_FILE_BASE_NAME:proctor_main> -Wl,--pop-state")
set(PROCTOR_PC_GTEST_LIBS "-l$<TARGET_LINKER_FILE_BASE_NAME:proctor_gtest_runtime>")
set(PROCTOR_PC_DOCTEST_LIBS "-l$<TARGET_LINKER_FILE_BASE_NAME:proctor_doctest_runtime>")
set(PROCTOR_PC_DOCTEST_MAIN_LIBS
  "-Wl,--push-state,--whole-archive -l$<TARGET_LINKER_FILE_BASE_NAME:proctor_doctest_main> -Wl,--pop-state")
set(PROCTOR_PC_GTEST_MAIN_LIBS
  "-Wl,--push-state,--whole-archive -l$<TARGET_LINKER_FILE_BASE_NAME:proctor_gtest_main> -Wl,--pop-state")

foreach(pc IN ITEMS proctor proctor-main proctor-gtest proctor-gtest-main proctor-doctest
                   proctor-doctest-main)
  # @VARIABLES@ now, generator expressions (library file names) per
  # configuration.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${package_dir}/${pc}.pc.in @ONLY)
  file(GENERATE OUTPUT ${package_dir}/$<CONFIG>/${pc}.pc INPUT ${package_dir}/${pc}.pc.in)
  install(FILES ${package_dir}/$<CONFIG>/${pc}.pc DESTINATION ${PROCTOR_INSTALL_PKGCONFIGDIR})
endforeach()
