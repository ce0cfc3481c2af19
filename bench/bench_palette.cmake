# Measures the painting application's brush model: it needs the application (VEMO_BUILD_APP).
if(NOT TARGET zarvo_core)
  message(STATUS "bench_palette needs VEMO_BUILD_APP; left out")
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(${name} PRIVATE zarvo_core PkgConfig::PIXMAN)
