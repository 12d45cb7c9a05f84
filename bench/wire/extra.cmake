# The wire benchmark loads the in-process server library it measures.
add_dependencies(bench_wire kovaniserver_lib)
target_compile_definitions(bench_wire PRIVATE
  KOV_SERVER_LIBRARY="$<TARGET_FILE:kovaniserver_lib>")
