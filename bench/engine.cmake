# Cost of the engine core's per-frame work: stepping many actions, visiting a node tree, and
# offering a touch to many listeners.
add_executable(engine_bench EngineBench.cpp)
target_link_libraries(engine_bench PRIVATE zd_engine benchmark::benchmark benchmark::benchmark_main)

# Saving a purchase in the store: four durable writes against one batch.
add_executable(store_bench StoreBench.cpp)
target_link_libraries(store_bench PRIVATE zd_engine benchmark::benchmark benchmark::benchmark_main)
