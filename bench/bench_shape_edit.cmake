# meshoptimizer's vertex and index remapping is the reference of the point and normal merges.
find_package(meshoptimizer REQUIRED)
target_link_libraries(${name} PRIVATE meshoptimizer::meshoptimizer)
