# The real levels stepped headless by their replays: the whole frame beside a bare world step of
# its bodies, and the chaining of each chunk.
add_executable(game_bench
  GameStepBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GameHarness.cpp)
target_include_directories(game_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(game_bench PRIVATE ZD_REPLAYS="${PROJECT_SOURCE_DIR}/tests/replays")
target_link_libraries(game_bench PRIVATE zd_game zd_platform benchmark::benchmark benchmark::benchmark_main)
