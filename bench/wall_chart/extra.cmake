# The wall chart benchmark loads the in-process server library and measures
# against SQLite alone.
add_dependencies(bench_wall_chart kovaniserver_lib)
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_wall_chart PRIVATE SQLite::SQLite3)
target_compile_definitions(bench_wall_chart PRIVATE
  KOV_SERVER_LIBRARY="$<TARGET_FILE:kovaniserver_lib>"
  KOV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
