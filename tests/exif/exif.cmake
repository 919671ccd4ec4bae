# EXIF reader and tag block writer tests. The JPEG fixture builder is shared with the
# benchmarks and the seed-corpus generator.
find_package(JPEG REQUIRED)
add_library(ormelin_jpeg_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/JpegFixture.cpp)
target_include_directories(ormelin_jpeg_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ormelin_jpeg_fixture PUBLIC JPEG::JPEG ormelin_exif)

ormelin_gtest(exif_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExifReaderTest.cpp
  LIBS ormelin_exif ormelin_jpeg_fixture
  LABELS core)
ormelin_gtest(exif_tagblock_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TagBlockTest.cpp
  LIBS ormelin_exif ormelin_jpeg_fixture
  LABELS core)
ormelin_gtest(exif_writer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TagWriterTest.cpp
  LIBS ormelin_exif ormelin_jpeg_fixture
  LABELS core)
add_executable(make_exif_corpus ${CMAKE_CURRENT_LIST_DIR}/MakeExifCorpus.cpp)
target_link_libraries(make_exif_corpus PRIVATE ormelin_jpeg_fixture)
# Needs exiftool and exiv2 (scripts/packages/exif.list); not part of the sanitizer run.
ormelin_gtest(exif_tools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExifToolsTest.cpp
  LIBS ormelin_exif ormelin_jpeg_fixture)
