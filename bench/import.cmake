# Import of tagged photos, whole-process timing beside cp. Run: build/default/bin/import_bench [photos]
add_executable(import_bench ${CMAKE_CURRENT_LIST_DIR}/ImportBench.cpp)
target_link_libraries(import_bench PRIVATE ormelin_screens Qt6::Gui)
