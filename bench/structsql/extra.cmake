# The structured SQL benchmark loads the in-process server library, reads the
# demonstration database's calculated fields from the sources and measures
# against SQLite alone.
add_dependencies(bench_structsql kovaniserver_lib)
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_structsql PRIVATE SQLite::SQLite3)
target_compile_definitions(bench_structsql PRIVATE
  KOV_SERVER_LIBRARY="$<TARGET_FILE:kovaniserver_lib>"
  KOV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
