# The ModemManager radio layer against a mock ModemManager on a private system-like bus.
# Each test case runs in a process of its own with its own bus (gtest_discover_tests).
include(GoogleTest)
find_package(sdbus-c++ REQUIRED)

add_executable(platform_modemmanager_tests
  ${CMAKE_CURRENT_LIST_DIR}/ModemManagerRadioTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MockBus.cpp)
target_link_libraries(platform_modemmanager_tests PRIVATE
  ormelin_cell SDBusCpp::sdbus-c++ ${CMAKE_DL_LIBS} GTest::gtest GTest::gtest_main)
target_include_directories(platform_modemmanager_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
target_compile_definitions(platform_modemmanager_tests PRIVATE
  ORMELIN_MOCK_MODEMMANAGER="${CMAKE_CURRENT_LIST_DIR}/mock_modemmanager.py"
  ORMELIN_MOCK_BUS_CONFIG="${CMAKE_CURRENT_LIST_DIR}/system-bus.conf.in")
set_target_properties(platform_modemmanager_tests PROPERTIES AUTOMOC OFF)
add_dependencies(platform_modemmanager_tests ormelin_radio_modemmanager)
gtest_discover_tests(platform_modemmanager_tests
  TEST_PREFIX "platform.modemmanager."
  DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${ORMELIN_OUT}" TIMEOUT 300)
