# Tile maps: the level chunks and the menu map, copied as they are into ${ZD_ASSET_DIR}. The TMX
# files in maps/ are the committed source the game reads; maps/src/ holds the text layouts that
# tools/mapgen/mapgen.py turns into them.
set(ZD_MAPS
  map_menu.tmx
  # Level 1
  maps1_99.tmx maps2_99.tmx maps1_98.tmx maps6_00.tmx maps1_97s.tmx maps1_end.tmx
  # Level 2
  maps1_2_00.tmx maps3_00.tmx maps1_2_01.tmx maps2_2_00.tmx maps1_2_02s.tmx maps1_2_end.tmx
  # Level 3 (maps6_00.tmx is shared with level 1)
  maps1_3_00.tmx maps1_3_01s.tmx maps2_01.tmx maps1_3_02.tmx maps3_01.tmx maps1_3_end.tmx
  # The coin level (maps1_end.tmx is shared with level 1)
  mapcoin_00.tmx
)

# Tiled object templates: chunks may be saved as template instances, and the TMX reader resolves
# templates/NAME.tx beside the chunk or, for a chunk of the asset tree, here in the tree.
set(ZD_MAP_TEMPLATES
  PlayerShowUpPoint PlayerShowUpPoint_final EndPoint BackgroundLoadPoint_three
  BackgroundLoadPoint_one mapS1offsetX ItemPoint Obstacle Coin Spike Saw Flame Bat Spikeball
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

