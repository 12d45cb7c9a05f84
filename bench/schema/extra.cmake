# The dataset's benchmark measures against SQLite stepping the same rows.
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_schema PRIVATE SQLite::SQLite3)
