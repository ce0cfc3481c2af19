# The container benchmark measures SQLite doing the same work in the same run.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEMO_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(${name} PRIVATE PkgConfig::VEMO_SQLITE3)
