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

set(zd_map_outputs)
set(zd_map_names)
foreach(name IN LISTS ZD_MAPS)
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
  list(APPEND zd_map_names ${name})
endforeach()
add_custom_target(zd_maps DEPENDS ${zd_map_outputs})
add_dependencies(zd_assets zd_maps)
# The level checker's test runs over these files.
set_property(GLOBAL PROPERTY ZD_MAP_NAMES "${zd_map_names}")

# Tiled object templates: chunks in the asset tree may be saved as template instances (the TMX
# reader resolves templates/NAME.tx beside the chunk, or here in the tree).
set(ZD_MAP_TEMPLATES
  PlayerShowUpPoint PlayerShowUpPoint_final EndPoint BackgroundLoadPoint_three
  BackgroundLoadPoint_one mapS1offsetX ItemPoint Obstacle Coin Spike Saw Flame Bat Spikeball
)
set(zd_template_outputs)
foreach(name IN LISTS ZD_MAP_TEMPLATES)
  set(src ${CMAKE_CURRENT_LIST_DIR}/maps/templates/${name}.tx)
  set(out ${ZD_ASSET_DIR}/templates/${name}.tx)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
    DEPENDS ${src}
    COMMENT "Copying template ${name}.tx"
    VERBATIM)
  list(APPEND zd_template_outputs ${out})
endforeach()
add_custom_target(zd_map_templates DEPENDS ${zd_template_outputs})
add_dependencies(zd_assets zd_map_templates)
