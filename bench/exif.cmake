# EXIF reader and tag writer, side by side with libexif, libexiv2 and the exiv2/exiftool
# programs, on generated camera-like JPEGs. Run by hand:
#   build/default/bin/exif_read_bench   build/default/bin/exif_write_bench
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
if(TARGET benchmark::benchmark)
  add_executable(exif_read_bench ${CMAKE_CURRENT_LIST_DIR}/ExifReadBench.cpp ${CMAKE_CURRENT_LIST_DIR}/ExifBenchFiles.cpp)
  target_link_libraries(exif_read_bench PRIVATE ormelin_exif ormelin_jpeg_fixture PkgConfig::LIBEXIF PkgConfig::EXIV2
                        benchmark::benchmark)
  # The exiv2 0.27 headers use declarations that newer compilers flag as deprecated.
  target_compile_options(exif_read_bench PRIVATE -Wno-deprecated-declarations)
endif()
add_executable(exif_write_bench ${CMAKE_CURRENT_LIST_DIR}/ExifWriteBench.cpp ${CMAKE_CURRENT_LIST_DIR}/ExifBenchFiles.cpp)
target_link_libraries(exif_write_bench PRIVATE ormelin_exif ormelin_jpeg_fixture)
