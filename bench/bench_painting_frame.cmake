# The painting frame drives the application's view core.
target_link_libraries(bench_painting_frame PRIVATE zarvo_core)
