# The painting view's plane is built by the same helper as the OpenGL tests'.
target_include_directories(bench_gl_paint_frame PRIVATE "${CMAKE_SOURCE_DIR}/tests")
