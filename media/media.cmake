# libjpeg-turbo (through its libjpeg API) decodes the JPEG previews straight to RGB565.
# GLOBAL: the test camera library and the benchmarks link it too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORMELIN_JPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
target_link_libraries(ormelin_media PUBLIC PkgConfig::ORMELIN_JPEG)
