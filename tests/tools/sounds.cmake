# The sound files built into the asset tree: each loads with SDL2_mixer, as the game loads them.
zd_test(sound_files_tests ${CMAKE_CURRENT_LIST_DIR}/sounds/SoundFilesTest.cpp
        LIBS SDL2_mixer::SDL2_mixer SDL2::SDL2)
if(TARGET zd_sounds)
  add_dependencies(sound_files_tests zd_sounds)
endif()
