# Preview decoding against djpeg (run by hand: build/default/bin/media_decode_bench [rounds]).
add_executable(media_decode_bench ${CMAKE_CURRENT_LIST_DIR}/DecodeBench.cpp)
target_link_libraries(media_decode_bench PRIVATE ormelin_media)
set_target_properties(media_decode_bench PROPERTIES AUTOMOC OFF)
