# The synthesiser: its renderer called directly, the zd_synth command run as the build runs it,
# and the committed recipes of the game's sounds checked numerically.
zd_test(synth_tests ${CMAKE_CURRENT_LIST_DIR}/synth/SynthTest.cpp LIBS zd_synth_core)
target_compile_definitions(synth_tests PRIVATE ZD_SYNTH_PATH="$<TARGET_FILE:zd_synth>")
add_dependencies(synth_tests zd_synth)
