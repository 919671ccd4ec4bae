# EXIF reader, tag writer and tag-block parser. Seeds: the named test JPEGs written by
# make_exif_corpus (tests/exif), with one leading byte for the writer target.
ormelin_fuzz_target(exif_read SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExifReadFuzz.cpp LIBS ormelin_exif SECONDS 15
                    DICT jpeg_exif.dict)
ormelin_fuzz_target(exif_write SOURCES ${CMAKE_CURRENT_LIST_DIR}/TagWriteFuzz.cpp LIBS ormelin_exif SECONDS 15
                    DICT jpeg_exif.dict)
ormelin_fuzz_target(tag_block_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/TagBlockParseFuzz.cpp LIBS ormelin_exif
                    SECONDS 10 DICT tag_block.dict)
