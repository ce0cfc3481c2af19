# assimp reads the same model bytes as the reference of the importers; the format parts of the
# program (bench_import_<format>.cpp) are compiled into it by the rule in CMakeLists.txt.
find_package(assimp REQUIRED)
target_link_libraries(${name} PRIVATE assimp::assimp)
