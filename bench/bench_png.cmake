# libpng, libspng and stb_image are the references of the PNG reader and writer benchmark.
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEMO_SPNG REQUIRED IMPORTED_TARGET spng)
find_path(VEMO_STB_INCLUDE stb_image.h PATH_SUFFIXES stb REQUIRED)
target_include_directories(${name} PRIVATE "${VEMO_STB_INCLUDE}")
target_link_libraries(${name} PRIVATE PNG::PNG PkgConfig::VEMO_SPNG)
