# Sprite-sheet frames of the run: the hero, effects, pickups, hazards and the in-run HUD.
# Each name is frames/<name>.svg and becomes the frame "<name>.png" of ss.plist.
set(ZD_FRAMES_GAME
  char_run1 char_run2 char_run3 char_jump char_die char_jet1 char_jet2
  charge1 charge2 charge3 charge4 charge5 charge6 charge7 charge8 charge9
  blackhole jet_smoke
  coin saw
  item item2 item3 item6
  flame1 flame2 flame3 flame4
  bat1 bat2 bat3 bat4
  spikeball1 spikeball2 spikeball3 spikeball4
  ui_info ui_pausebt ui_tut_board
)
