# Image buttons, the stored face strips and the program's dialogs (Qt Test, offscreen).
foreach(name ImageButtonTest DialogsTest)
  add_executable(screens_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(screens_${name} PRIVATE ormelin_screens Qt6::Test)
  add_test(NAME screens_${name} COMMAND screens_${name})
  set_tests_properties(screens_${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
# The same faces and events on a screen scaled 2x.
add_test(NAME screens_ImageButtonTest_2x COMMAND screens_ImageButtonTest storedStrips pressReleaseAndClick)
set_tests_properties(screens_ImageButtonTest_2x PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
