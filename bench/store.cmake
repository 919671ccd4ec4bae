# Settings store: load against inih and the read-and-split floor, saves, photo key rules.
# Run: build/default/bin/store_bench
find_path(INIH_INCLUDE_DIR ini.h)
find_library(INIH_LIBRARY inih)
if(benchmark_FOUND AND INIH_INCLUDE_DIR AND INIH_LIBRARY)
  add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/StoreBench.cpp)
  target_include_directories(store_bench PRIVATE ${INIH_INCLUDE_DIR})
  target_link_libraries(store_bench PRIVATE ormelin_store ${INIH_LIBRARY} benchmark::benchmark)
else()
  message(STATUS "store_bench not built: needs libbenchmark-dev and libinih-dev")
endif()
