# The main screen's figures (run by hand, see the README's bench notes):
#   bench_app_startup  start-up to the first painted main screen, whole process, against a
#                      bare Qt Widgets window with one label; alternating runs, medians and ratio.
#   bench_app_cellid   the CellID action's store work on a store of 2,000 cells, against one
#                      TIniFile load of the same store.
if(TARGET ormelin_app)
  add_executable(ormelin_firstpaint ${CMAKE_CURRENT_SOURCE_DIR}/FirstPaintMain.cpp)
  target_link_libraries(ormelin_firstpaint PRIVATE ormelin_app)
  set_target_properties(ormelin_firstpaint PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN:\$ORIGIN/../lib/ormelin")

  add_executable(bare_label_firstpaint ${CMAKE_CURRENT_SOURCE_DIR}/BareLabel.cpp)
  target_include_directories(bare_label_firstpaint PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bare_label_firstpaint PRIVATE Qt6::Widgets)

  add_executable(bench_app_startup ${CMAKE_CURRENT_SOURCE_DIR}/AppStartupBench.cpp)
  target_link_libraries(bench_app_startup PRIVATE Qt6::Core)
  add_dependencies(bench_app_startup ormelin_firstpaint bare_label_firstpaint)

  if(benchmark_FOUND)
    add_executable(bench_app_cellid ${CMAKE_CURRENT_SOURCE_DIR}/AppCellIdBench.cpp)
    target_link_libraries(bench_app_cellid PRIVATE ormelin_app benchmark::benchmark)
  endif()
endif()
