# The cue player through a private sound server, and opening files through a test handler.
ormelin_gtest(media_cue_player_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CuePlayerTest.cpp
              LIBS ormelin_media PkgConfig::ORMELIN_SOUND)
add_dependencies(media_cue_player_test ormelin_sounds)
ormelin_gtest(media_launcher_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LauncherTest.cpp LIBS ormelin_media)
set_tests_properties(media_cue_player_test media_launcher_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
