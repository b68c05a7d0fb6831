# Picture files of the run: the tile set of the level chunks and the parallax backgrounds.
# Each name is pictures/<name>.svg and becomes the file "<name>.png" at the asset root.
list(APPEND ZD_PICTURES
  tiles
  bg1_far bg1_mid bg1_near
  bg3_far bg3_mid bg3_near
  bg2 bg4
)
