# The booking data benchmarks load the in-process server library and
# measure against SQLite alone.
add_dependencies(bench_bookingdata kovaniserver_lib)
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_bookingdata PRIVATE SQLite::SQLite3)
target_compile_definitions(bench_bookingdata PRIVATE
  KOV_SERVER_LIBRARY="$<TARGET_FILE:kovaniserver_lib>"
  KOV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
