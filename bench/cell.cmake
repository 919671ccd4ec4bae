# The cell query's cost once the answer is there (run by hand: build/default/bin/cell_query_bench).
if(benchmark_FOUND)
  set(cell_benchlibs "${CMAKE_BINARY_DIR}/benchlibs/cell")
  add_library(ormelin_bench_ril SHARED ${CMAKE_CURRENT_LIST_DIR}/CellBenchRadio.cpp)
  target_include_directories(ormelin_bench_ril PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(ormelin_bench_ril PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(ormelin_bench_ril PROPERTIES
    OUTPUT_NAME ormelin-ril PREFIX lib LIBRARY_OUTPUT_DIRECTORY "${cell_benchlibs}" AUTOMOC OFF)

  add_executable(cell_query_bench ${CMAKE_CURRENT_LIST_DIR}/CellQueryBench.cpp)
  target_link_libraries(cell_query_bench PRIVATE ormelin_cell benchmark::benchmark)
  # The query finds the benchmark layer through the executable's own search path.
  set_target_properties(cell_query_bench PROPERTIES
    ENABLE_EXPORTS ON BUILD_RPATH "${cell_benchlibs}" AUTOMOC OFF)
  add_dependencies(cell_query_bench ormelin_bench_ril)
endif()
