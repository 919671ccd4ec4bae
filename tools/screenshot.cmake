# screenshot: saves the X screen as a PNG (for looking at the program under Xvfb).
if(NOT ORMELIN_CORE_ONLY)
  add_executable(screenshot ${CMAKE_CURRENT_SOURCE_DIR}/ScreenShot.cpp)
  target_link_libraries(screenshot PRIVATE Qt6::Gui)
endif()
