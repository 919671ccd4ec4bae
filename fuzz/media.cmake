# The preview decoder needs Qt, so the core-only fuzz preset leaves it out: the default build
# replays its corpus, and a local libFuzzer build of ormelin_media can run it.
if(NOT ORMELIN_CORE_ONLY)
  ormelin_fuzz_target(preview_decoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreviewDecoderFuzz.cpp LIBS ormelin_media
                      DICT jpeg_exif.dict)
endif()
