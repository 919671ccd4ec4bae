# Tests of the media layer (Qt Test). ormelin_qtest(name source...) builds one suite.
if(NOT ORMELIN_CORE_ONLY)
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  function(ormelin_media_qtest name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE ormelin_media Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endfunction()

  ormelin_media_qtest(media_camera_bridge_test ${CMAKE_CURRENT_LIST_DIR}/CameraBridgeTest.cpp)
  add_dependencies(media_camera_bridge_test ormelin_test_camera)
  set_tests_properties(media_camera_bridge_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/testlibs/camera")
  # The same suite with no camera library to be found.
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/testlibs/empty")
  add_test(NAME media_camera_bridge_nolib_test COMMAND media_camera_bridge_test)
  set_tests_properties(media_camera_bridge_nolib_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORMELIN_EXPECT_CAMERA=0;LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/testlibs/empty")
endif()

if(NOT ORMELIN_CORE_ONLY)
  ormelin_media_qtest(media_preview_decoder_test ${CMAKE_CURRENT_LIST_DIR}/PreviewDecoderTest.cpp)
endif()

if(NOT ORMELIN_CORE_ONLY)
  ormelin_media_qtest(media_preview_box_test ${CMAKE_CURRENT_LIST_DIR}/PreviewBoxTest.cpp)
  target_link_libraries(media_preview_box_test PRIVATE ormelin_screens)
endif()

# The real camera library, on a machine without a camera (CI has none).
if(NOT ORMELIN_CORE_ONLY)
  ormelin_media_qtest(media_camera_library_test ${CMAKE_CURRENT_LIST_DIR}/CameraLibraryTest.cpp)
  target_link_libraries(media_camera_library_test PRIVATE Qt6::Widgets ${CMAKE_DL_LIBS})
  target_compile_definitions(media_camera_library_test PRIVATE ORMELIN_CAMERA_LIBRARY="$<TARGET_FILE:ormelin_camera>")
  add_dependencies(media_camera_library_test ormelin_camera)
endif()

if(NOT ORMELIN_CORE_ONLY)
  ormelin_media_qtest(media_app_paths_test ${CMAKE_CURRENT_LIST_DIR}/AppPathsTest.cpp)
endif()
