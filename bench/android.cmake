# Cost of the Android mixer's output callback: one 10 ms buffer with the music and N effects.
if(TARGET zd_android_glue)
  add_executable(android_mixer_bench AndroidMixerBench.cpp)
  target_link_libraries(android_mixer_bench PRIVATE zd_android_glue benchmark::benchmark
                        benchmark::benchmark_main)
endif()
