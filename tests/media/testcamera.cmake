# The test camera library: same file name and entry point as the real camera, chosen by
# LD_LIBRARY_PATH=<build>/testlibs/camera. It writes a generated JPEG (see its source).
if(NOT ORMELIN_CORE_ONLY)
  add_library(ormelin_test_camera SHARED ${CMAKE_CURRENT_LIST_DIR}/TestCameraLibrary.cpp)
  target_link_libraries(ormelin_test_camera PRIVATE ormelin_files PkgConfig::ORMELIN_JPEG)
  set_target_properties(ormelin_test_camera PROPERTIES
    OUTPUT_NAME ormelin-camera
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testlibs/camera"
    CXX_VISIBILITY_PRESET hidden
    AUTOMOC OFF)
endif()
