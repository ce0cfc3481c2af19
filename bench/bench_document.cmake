# Measures the painting application's document file against libpng: it needs the application
# (VEMO_BUILD_APP).
if(NOT TARGET zarvo_core)
  message(STATUS "bench_document needs VEMO_BUILD_APP; left out")
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()
find_package(PNG REQUIRED)
target_link_libraries(${name} PRIVATE zarvo_core PNG::PNG)
