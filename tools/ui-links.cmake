# The media library plays cues through libsndfile and the PulseAudio simple API, opens files
# through GIO's desktop associations, and gives the desktop's beep through Qt Widgets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORMELIN_SOUND REQUIRED IMPORTED_TARGET GLOBAL sndfile libpulse libpulse-simple)
pkg_check_modules(ORMELIN_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
target_link_libraries(ormelin_media PUBLIC Qt6::Widgets PRIVATE PkgConfig::ORMELIN_SOUND PkgConfig::ORMELIN_GIO)
