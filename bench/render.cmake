# Offscreen frame cost of 150 sprites: one batch against a texture switch per sprite.
add_executable(render_bench RenderBench.cpp)
target_link_libraries(render_bench PRIVATE zd_gl_backends benchmark::benchmark benchmark::benchmark_main)
