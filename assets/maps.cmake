# Tile maps: the level chunks, the levels' world files and the menu map, copied as they are into
# ${ZD_ASSET_DIR}. The TMX files in maps/ are the source the game reads (made and changed in
# Tiled). Each level is a Tiled world, maps/levelN.world, that places its chunks end to end; the
# chunks copied are the ones the world files name, so a chunk joins a level by an edit of its
# world file alone.
set(ZD_LEVEL_WORLDS level1.world level2.world level3.world level4.world)
set(ZD_MAPS map_menu.tmx)
foreach(world IN LISTS ZD_LEVEL_WORLDS)
  set(src ${CMAKE_CURRENT_LIST_DIR}/maps/${world})
  if(NOT EXISTS ${src})
    message(WARNING "maps: ${src} is missing; left out")
    continue()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  file(READ ${src} json)
  string(JSON count ERROR_VARIABLE bad LENGTH "${json}" maps)
  if(bad)
    message(WARNING "maps: ${src} is not a Tiled world file (${bad}); its chunks are left out")
    continue()
  endif()
  list(APPEND ZD_MAPS ${world})
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(k RANGE ${last})
      string(JSON chunk GET "${json}" maps ${k} fileName)
      list(APPEND ZD_MAPS ${chunk})
    endforeach()
  endif()
endforeach()
list(REMOVE_DUPLICATES ZD_MAPS)

# Tiled object templates: chunks may be saved as template instances, and the TMX reader resolves
# templates/NAME.tx beside the chunk or, for a chunk of the asset tree, here in the tree.
set(ZD_MAP_TEMPLATES
  PlayerShowUpPoint PlayerShowUpPoint_final EndPoint BackgroundLoadPoint_three
  BackgroundLoadPoint_one mapS1offsetX ItemPoint ItemPoint_GravityFlip ItemPoint_Fade
  ItemPoint_Blink ItemPoint_Jet Obstacle Coin Spike SpikeDown SpikeLeft
  SpikeRight Saw Flame Bat Spikeball
)
list(TRANSFORM ZD_MAP_TEMPLATES PREPEND templates/ OUTPUT_VARIABLE zd_template_files)
list(TRANSFORM zd_template_files APPEND .tx)

set(zd_map_outputs)
set(zd_map_names)
foreach(name IN LISTS ZD_MAPS zd_template_files)
  set(src ${CMAKE_CURRENT_LIST_DIR}/maps/${name})
  if(NOT EXISTS ${src})
    message(WARNING "maps: ${src} is missing; left out")
    continue()
  endif()
  set(out ${ZD_ASSET_DIR}/${name})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
    DEPENDS ${src}
    COMMENT "Copying ${name}"
    VERBATIM)
  list(APPEND zd_map_outputs ${out})
  if(name MATCHES "\\.tmx$")
    list(APPEND zd_map_names ${name})
  endif()
endforeach()
add_custom_target(zd_maps DEPENDS ${zd_map_outputs})
add_dependencies(zd_assets zd_maps)
# The level checker's test runs over these files.
set_property(GLOBAL PROPERTY ZD_MAP_NAMES "${zd_map_names}")


# The pictures the object templates show in Tiled, from the game's own art: sprite frames as the
# sheet holds them, the spike rectangles and the finish flag cut from the tile picture, and small
# copies of the backgrounds for the background points. They go with the templates, in
# templates/objects/, listed by templates/objects.tsx (an image-collection tileset). The order is
# the tile ids the templates use: append, never reorder.
set(zd_object_frames coin saw flame1 bat1 spikeball1 item item2 item3 item6 char_run1)
# name: left, top, width, height of the cut from tiles.svg (34 px tiles, spikes 3 px in, 26 deep).
set(zd_object_cuts
  "spike_up:3:76:28:26" "spike_down:37:68:28:26" "spike_left:76:71:26:28"
  "spike_right:102:71:26:28" "finish_flag:238:102:34:34")
set(zd_object_thumbs bg1_far bg2 bg1_mid)
set(zd_objects_dir ${ZD_ASSET_DIR}/templates/objects)
file(MAKE_DIRECTORY ${zd_objects_dir})
set(zd_object_pictures)
set(zd_object_pngs)
foreach(name IN LISTS zd_object_frames)
  set(out ${zd_objects_dir}/${name}.png)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${ZD_ART_BUILD_DIR}/frames/${name}.png ${out}
    DEPENDS ${ZD_ART_BUILD_DIR}/frames/${name}.png
    COMMENT "Object picture ${name}"
    VERBATIM)
  list(APPEND zd_object_pictures ${name})
  list(APPEND zd_object_pngs ${out})
endforeach()
foreach(cut IN LISTS zd_object_cuts)
  string(REPLACE ":" ";" parts ${cut})
  list(GET parts 0 name)
  list(GET parts 1 left)
  list(GET parts 2 top)
  list(GET parts 3 w)
  list(GET parts 4 h)
  set(out ${zd_objects_dir}/${name}.png)
  add_custom_command(OUTPUT ${out}
    COMMAND ${RSVG_CONVERT} --left=-${left} --top=-${top} --page-width=${w} --page-height=${h}
            -o ${out} ${ZD_ART_SOURCE_DIR}/pictures/tiles.svg
    DEPENDS ${ZD_ART_SOURCE_DIR}/pictures/tiles.svg
    COMMENT "Object picture ${name}"
    VERBATIM)
  list(APPEND zd_object_pictures ${name})
  list(APPEND zd_object_pngs ${out})
endforeach()
foreach(name IN LISTS zd_object_thumbs)
  set(out ${zd_objects_dir}/${name}.png)
  add_custom_command(OUTPUT ${out}
    COMMAND ${RSVG_CONVERT} -w 64 -h 72 -o ${out} ${ZD_ART_SOURCE_DIR}/pictures/${name}.svg
    DEPENDS ${ZD_ART_SOURCE_DIR}/pictures/${name}.svg
    COMMENT "Object picture ${name}"
    VERBATIM)
  list(APPEND zd_object_pictures ${name})
  list(APPEND zd_object_pngs ${out})
endforeach()
set(zd_object_tsx ${ZD_ASSET_DIR}/templates/objects.tsx)
add_custom_command(OUTPUT ${zd_object_tsx}
  COMMAND ${CMAKE_COMMAND} -DOUT=${zd_object_tsx} "-DPICTURES=${zd_object_pictures}"
          -P ${CMAKE_CURRENT_LIST_DIR}/object_tileset.cmake
  DEPENDS ${zd_object_pngs} ${CMAKE_CURRENT_LIST_DIR}/object_tileset.cmake
  COMMENT "Writing ${zd_object_tsx}"
  VERBATIM)
add_custom_target(zd_map_objects DEPENDS ${zd_object_tsx})
add_dependencies(zd_maps zd_map_objects)
