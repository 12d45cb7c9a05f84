# The REST benchmark starts kovaniweb (with its server library beside it)
# as a child process in a folder of its own, and measures against SQLite
# alone behind a bare Boost.Beast handler.
add_dependencies(bench_rest kovaniweb kovaniserver_lib)
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_rest PRIVATE SQLite::SQLite3)
target_compile_definitions(bench_rest PRIVATE
  KOV_WEB_PROGRAM="$<TARGET_FILE:kovaniweb>"
  KOV_SERVER_LIBRARY="$<TARGET_FILE:kovaniserver_lib>"
  KOV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
