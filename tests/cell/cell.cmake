# Tests of the cell query (cell/) and of the simulated radio layer, run in every preset.
# Each test case runs in a process of its own (gtest_discover_tests): a query's last answer
# is process state, and the five-second waits then run side by side.
include(GoogleTest)

# The test radio layer, once whole and once lacking RIL_GetCellTowerInfo; and an empty folder.
set(cell_testlibs "${CMAKE_BINARY_DIR}/testlibs/cell")
foreach(variant IN ITEMS whole incomplete)
  add_library(ormelin_test_ril_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/TestRadio.cpp)
  target_include_directories(ormelin_test_ril_${variant} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(ormelin_test_ril_${variant} PRIVATE Threads::Threads)
  set_target_properties(ormelin_test_ril_${variant} PROPERTIES
    OUTPUT_NAME ormelin-ril PREFIX lib LIBRARY_OUTPUT_DIRECTORY "${cell_testlibs}/${variant}"
    AUTOMOC OFF)
endforeach()
target_compile_definitions(ormelin_test_ril_incomplete PRIVATE TEST_RADIO_WITHOUT_GET)
file(MAKE_DIRECTORY "${cell_testlibs}/none")

add_executable(cell_reader_tests ${CMAKE_CURRENT_LIST_DIR}/CellTowerReaderTest.cpp)
target_link_libraries(cell_reader_tests PRIVATE ormelin_cell GTest::gtest GTest::gtest_main)
set_target_properties(cell_reader_tests PROPERTIES AUTOMOC OFF)
add_dependencies(cell_reader_tests ormelin_test_ril_whole ormelin_test_ril_incomplete)

function(cell_reader_tests_in folder filter)
  gtest_discover_tests(cell_reader_tests
    TEST_PREFIX "cell.${folder}."
    TEST_FILTER "${filter}"
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS core ENVIRONMENT "LD_LIBRARY_PATH=${cell_testlibs}/${folder}")
endfunction()
cell_reader_tests_in(whole "-QueryCellIdIncompleteLibrary.*:QueryCellIdNoLibrary.*")
cell_reader_tests_in(incomplete "QueryCellIdIncompleteLibrary.*")
cell_reader_tests_in(none "QueryCellIdNoLibrary.*")

add_executable(cell_simulated_radio_tests ${CMAKE_CURRENT_LIST_DIR}/SimulatedRadioTest.cpp)
target_link_libraries(cell_simulated_radio_tests PRIVATE ormelin_cell GTest::gtest GTest::gtest_main)
set_target_properties(cell_simulated_radio_tests PROPERTIES AUTOMOC OFF)
add_dependencies(cell_simulated_radio_tests ormelin_radio_simulated)
gtest_discover_tests(cell_simulated_radio_tests
  TEST_PREFIX "cell.simulated."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS core ENVIRONMENT "LD_LIBRARY_PATH=${ORMELIN_OUT}/radio-simulated")
