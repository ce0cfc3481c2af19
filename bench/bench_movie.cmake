# The movie benchmarks drive the application's view core and movie writer; the reference is the
# ffmpeg program (Debian package ffmpeg).
target_link_libraries(bench_movie PRIVATE zarvo_core)
