# The mirror frame drives the whole painting view of the application (Qt) and its own main, which
# makes the QApplication.
target_link_libraries(bench_mirror_frame PRIVATE zarvo_qt)
