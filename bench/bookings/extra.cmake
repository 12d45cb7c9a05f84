# The diary benchmarks load the in-process server library and read the
# demonstration database's calculated fields from the sources.
add_dependencies(bench_bookings kovaniserver_lib)
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_bookings PRIVATE SQLite::SQLite3)
target_compile_definitions(bench_bookings PRIVATE
  KOV_SERVER_LIBRARY="$<TARGET_FILE:kovaniserver_lib>"
  KOV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
