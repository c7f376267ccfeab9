target_sources(proctor_report PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminfo.cc
  ${CMAKE_CURRENT_LIST_DIR}/tparm.cc
)
