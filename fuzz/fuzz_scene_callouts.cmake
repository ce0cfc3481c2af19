# The scene is driven through the test fakes: event source, render target, font, input engine.
target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
