# The main screen, driven through its widgets (offscreen), and the single-instance rule
# with real processes under Xvfb.
if(NOT ORMELIN_CORE_ONLY)
  find_package(X11 REQUIRED)
  set(app_test_env
    "QT_QPA_PLATFORM=offscreen"
    "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/bin/radio-simulated:${CMAKE_BINARY_DIR}/testlibs/camera")

  foreach(name MainScreenTest PhotoActionsTest)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/MainScreenFixture.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/MainScreenFixture.h)
    target_link_libraries(${name} PRIVATE ormelin_app Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${app_test_env}" TIMEOUT 300)
  endforeach()

  add_executable(SingleInstanceTest ${CMAKE_CURRENT_SOURCE_DIR}/SingleInstanceTest.cpp)
  target_link_libraries(SingleInstanceTest PRIVATE Qt6::Test Qt6::Core X11::X11)
  target_compile_definitions(SingleInstanceTest PRIVATE ORMELIN_EXE="$<TARGET_FILE:ormelin>")
  add_dependencies(SingleInstanceTest ormelin)
  add_test(NAME SingleInstanceTest COMMAND SingleInstanceTest)
  set_tests_properties(SingleInstanceTest PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endif()
