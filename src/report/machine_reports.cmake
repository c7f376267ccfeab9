target_sources(proctor_report PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/json_report.cc
  ${CMAKE_CURRENT_LIST_DIR}/junit_report.cc
)
