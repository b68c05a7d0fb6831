# A long fixture level stepped headless: the whole frame beside a bare world step of its bodies.
add_executable(game_bench
  GameStepBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/game/RunSession.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/GameHarness.cpp)
target_include_directories(game_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(game_bench PRIVATE ZD_RUN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/run")
target_link_libraries(game_bench PRIVATE zd_game zd_platform benchmark::benchmark benchmark::benchmark_main)
