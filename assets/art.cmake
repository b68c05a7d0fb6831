# Art: every SVG under art/frames/ becomes a frame of the sprite sheet ss.png + ss.plist, every
# SVG under art/pictures/ becomes a picture file <name>.png at the asset root. The lists of
# names are explicit and live in art/frames_*.cmake and art/pictures_*.cmake.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
# Every PNG of the tree is rendered into the build's art/ folder and then written to the asset tree
# losslessly optimised (a third smaller for the same pixels).
find_program(OPTIPNG optipng)
if(NOT OPTIPNG)
  message(WARNING "art: optipng not found (scripts/install-deps installs it); PNGs stay as rendered")
endif()
set(zd_png_optimise ${CMAKE_CURRENT_LIST_DIR}/optimise_png.cmake)

set(ZD_ART_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/art)
set(ZD_ART_BUILD_DIR ${CMAKE_BINARY_DIR}/art)
file(MAKE_DIRECTORY ${ZD_ART_BUILD_DIR}/frames ${ZD_ART_BUILD_DIR}/pictures)

set(ZD_FRAMES_GAME)
set(ZD_FRAMES_UI)
set(ZD_PICTURES)
include(${ZD_ART_SOURCE_DIR}/frames_game.cmake)
include(${ZD_ART_SOURCE_DIR}/frames_ui.cmake OPTIONAL)
include(${ZD_ART_SOURCE_DIR}/pictures_game.cmake)
include(${ZD_ART_SOURCE_DIR}/pictures_ui.cmake OPTIONAL)

# Names that are listed twice or have no SVG are reported and left out, so one missing file
# does not stop everyone's build.
function(zd_art_check_list kind folder names out)
  set(seen)
  set(kept)
  foreach(name IN LISTS names)
    if(name IN_LIST seen)
      message(WARNING "art: ${kind} '${name}' is listed twice; the second entry is ignored")
      continue()
    endif()
    list(APPEND seen ${name})
    if(NOT EXISTS ${ZD_ART_SOURCE_DIR}/${folder}/${name}.svg)
      message(WARNING "art: ${kind} '${name}' has no source ${ZD_ART_SOURCE_DIR}/${folder}/${name}.svg; left out")
      continue()
    endif()
    list(APPEND kept ${name})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

zd_art_check_list(frame frames "${ZD_FRAMES_GAME};${ZD_FRAMES_UI}" zd_frames)
zd_art_check_list(picture pictures "${ZD_PICTURES}" zd_pictures)

# One render per frame SVG, so only changed sources are rendered again.
set(zd_frame_pngs)
set(zd_atlas_args)
foreach(name IN LISTS zd_frames)
  set(src ${ZD_ART_SOURCE_DIR}/frames/${name}.svg)
  set(png ${ZD_ART_BUILD_DIR}/frames/${name}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} -o ${png} ${src}
    DEPENDS ${src}
    COMMENT "Rendering frame ${name}"
    VERBATIM)
  list(APPEND zd_frame_pngs ${png})
  list(APPEND zd_atlas_args ${name}.png=${png})
endforeach()

set(zd_art_outputs)
if(zd_frames)
  add_custom_command(OUTPUT ${ZD_ASSET_DIR}/ss.png ${ZD_ASSET_DIR}/ss.plist
    COMMAND zd_atlas --out-png ${ZD_ART_BUILD_DIR}/ss.png --out-plist ${ZD_ASSET_DIR}/ss.plist
            --padding 2 --extrude 1 --max-size 2048 ${zd_atlas_args}
    COMMAND ${CMAKE_COMMAND} -DOPTIPNG=${OPTIPNG} -DIN=${ZD_ART_BUILD_DIR}/ss.png
            -DOUT=${ZD_ASSET_DIR}/ss.png -P ${zd_png_optimise}
    DEPENDS zd_atlas ${zd_frame_pngs} ${zd_png_optimise}
    COMMENT "Packing ${ZD_ASSET_DIR}/ss.png and ss.plist"
    VERBATIM)
  list(APPEND zd_art_outputs ${ZD_ASSET_DIR}/ss.png ${ZD_ASSET_DIR}/ss.plist)
endif()

foreach(name IN LISTS zd_pictures)
  set(src ${ZD_ART_SOURCE_DIR}/pictures/${name}.svg)
  set(raw ${ZD_ART_BUILD_DIR}/pictures/${name}.png)
  set(png ${ZD_ASSET_DIR}/${name}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} -o ${raw} ${src}
    COMMAND ${CMAKE_COMMAND} -DOPTIPNG=${OPTIPNG} -DIN=${raw} -DOUT=${png} -P ${zd_png_optimise}
    DEPENDS ${src} ${zd_png_optimise}
    COMMENT "Rendering picture ${name}"
    VERBATIM)
  list(APPEND zd_art_outputs ${png})
endforeach()

add_custom_target(zd_art DEPENDS ${zd_art_outputs})
add_dependencies(zd_assets zd_art)

# Not part of the normal build: a picture of every frame and picture, for looking at the art.
if(TARGET zd_contactsheet)
  add_custom_target(zd_art_contactsheet
    COMMAND zd_contactsheet --assets ${ZD_ASSET_DIR} --out ${ZD_ART_BUILD_DIR}/contactsheet.png
    DEPENDS zd_contactsheet zd_art
    COMMENT "Drawing ${ZD_ART_BUILD_DIR}/contactsheet.png"
    VERBATIM)
endif()
