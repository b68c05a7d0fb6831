# Full-screen pictures (640 x 1136) of the screens around a run. Each name is
# assets/art/pictures/<name>.svg and becomes the file "<name>.png" at the asset root.
list(APPEND ZD_PICTURES
  bg_lvlselect
  bg_lvlselectscene
  m_storelayer_bg
  bg_pause_layer
  rl_bg
  m_credit
)
