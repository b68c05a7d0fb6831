# Sound effects and music, synthesised by our own tool zd_synth from the text recipes in
# assets/sounds/<name>.synth into ${ZD_ASSET_DIR}/raw/<name>.wav.
set(ZD_SOUNDS
  # effects
  88461_jet
  107788_hit1
  146726_jump4
  187024_jump2
  187025_jump1
  197164__sfx9
  220181_beep1
  220182_beep2
  270320_jump3
  333785_failure
  # music (looping)
  335361_bgmusic3
  162064_bgmusic4
  329591_bgmusic6
)

set(zd_sound_outputs)
foreach(name IN LISTS ZD_SOUNDS)
  set(recipe ${CMAKE_CURRENT_LIST_DIR}/sounds/${name}.synth)
  set(wav ${ZD_ASSET_DIR}/raw/${name}.wav)
  add_custom_command(
    OUTPUT ${wav}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZD_ASSET_DIR}/raw
    COMMAND zd_synth ${recipe} ${wav}
    DEPENDS zd_synth ${recipe}
    COMMENT "Synthesising raw/${name}.wav"
    VERBATIM)
  list(APPEND zd_sound_outputs ${wav})
endforeach()
add_custom_target(zd_sounds DEPENDS ${zd_sound_outputs})
add_dependencies(zd_assets zd_sounds)
