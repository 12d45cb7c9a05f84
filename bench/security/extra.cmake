find_package(SQLite3 REQUIRED)
target_link_libraries(bench_security PRIVATE SQLite::SQLite3)
