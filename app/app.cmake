# The executable `ormelin`: entry point, single-instance rule, MainForm and its actions.
find_package(X11 REQUIRED)

# Everything but main.cpp goes into a library, so that tests drive the real MainForm.
file(GLOB app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(REMOVE_ITEM app_sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
add_library(ormelin_app STATIC ${app_sources})
target_include_directories(ormelin_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ormelin_app PUBLIC ormelin_screens Qt6::Widgets X11::X11)

add_executable(ormelin ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(ormelin PRIVATE ormelin_app)
# The radio and camera libraries are found beside the executable or in the installed
# library folder; LD_LIBRARY_PATH still comes first (RUNPATH, not RPATH), which is how a
# demo or a test picks the simulated radio layer. The build tree gets exactly this path too.
set_target_properties(ormelin PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "\$ORIGIN:\$ORIGIN/../lib/ormelin")
target_link_options(ormelin PRIVATE "LINKER:--enable-new-dtags")
install(TARGETS ormelin RUNTIME DESTINATION bin)
