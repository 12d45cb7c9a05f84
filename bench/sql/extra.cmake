# The generator's benchmark measures against SQLite's own parse.
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_sql PRIVATE SQLite::SQLite3)
