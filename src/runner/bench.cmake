# proctor_bench: the non-template side of include/proctor/bench.h (the clock
# and the measurement) and the statistics it runs on. It needs nothing but
# the standard library, so a benchmark program can link it alone.
proctor_library(proctor_bench
  ${CMAKE_CURRENT_LIST_DIR}/bench.cc
  ${CMAKE_CURRENT_LIST_DIR}/bench_stats.cc
)
target_include_directories(proctor_bench PUBLIC ${PROJECT_SOURCE_DIR}/include)
