# Our own resources: the button-face strips and the cue sounds are drawn and synthesised by the
# generators below; their outputs are committed in resources/. `cmake --build ... --target
# regenerate-resources` rewrites them.
add_executable(facegen ${CMAKE_CURRENT_SOURCE_DIR}/FaceGen.cpp)
target_link_libraries(facegen PRIVATE Qt6::Gui)
add_executable(cuegen ${CMAKE_CURRENT_SOURCE_DIR}/CueGen.cpp)

add_custom_target(regenerate-resources
  COMMAND facegen ${PROJECT_SOURCE_DIR}/resources/faces
  COMMAND cuegen ${PROJECT_SOURCE_DIR}/resources/sounds
  COMMENT "Drawing the button faces and synthesising the cue sounds into resources/"
  VERBATIM)

# The cues live beside the executable in sounds/, names in their exact case.
file(GLOB ormelin_sound_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/sounds/*)
set(ormelin_sound_outputs)
foreach(src IN LISTS ormelin_sound_files)
  get_filename_component(name ${src} NAME)
  set(dst ${ORMELIN_OUT}/sounds/${name})
  add_custom_command(OUTPUT ${dst}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORMELIN_OUT}/sounds
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
    DEPENDS ${src}
    VERBATIM)
  list(APPEND ormelin_sound_outputs ${dst})
endforeach()
add_custom_target(ormelin_sounds ALL DEPENDS ${ormelin_sound_outputs})
