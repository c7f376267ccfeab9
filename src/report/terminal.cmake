target_sources(proctor_report PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cc
)
