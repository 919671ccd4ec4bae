# The media library plays cues through libsndfile and the PulseAudio simple API, opens files
# through GIO's desktop associations, and gives the desktop's beep through Qt Widgets.
# The sound libraries and GIO are loaded on first use (dlopen), so they stay off the start-up
# path: only their headers (and compile flags) are used here, nothing is linked.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORMELIN_SOUND REQUIRED IMPORTED_TARGET GLOBAL sndfile libpulse libpulse-simple)
pkg_check_modules(ORMELIN_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
target_link_libraries(ormelin_media PUBLIC Qt6::Widgets PRIVATE ${CMAKE_DL_LIBS})
foreach(deps PkgConfig::ORMELIN_SOUND PkgConfig::ORMELIN_GIO)
  target_include_directories(ormelin_media SYSTEM PRIVATE $<TARGET_PROPERTY:${deps},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(ormelin_media PRIVATE $<TARGET_PROPERTY:${deps},INTERFACE_COMPILE_OPTIONS>)
endforeach()
