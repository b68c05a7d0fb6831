# Fonts, copied from Debian's font packages (installed by scripts/install-deps) into
# ${ZD_ASSET_DIR}/fonts/ under the names the game loads. Licences: assets/fonts/LICENSES.md.
# Each entry is "name the game loads|installed file".
set(ZD_FONTS
  "arial.ttf|/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
  "ariblk.ttf|/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"
  # Bebas Neue ships only as OpenType with CFF outlines; FreeType (under SDL2_ttf) reads it
  # whatever the file is called.
  "autobahn_stencil.ttf|/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf"
)

set(zd_font_outputs)
set(zd_font_names)
foreach(entry IN LISTS ZD_FONTS)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "Font ${source} (for fonts/${name}) is not installed: run scripts/install-deps")
  endif()
  set(out ${ZD_ASSET_DIR}/fonts/${name})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZD_ASSET_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${out}
    DEPENDS ${source}
    COMMENT "Copying fonts/${name}"
    VERBATIM)
  list(APPEND zd_font_outputs ${out})
  list(APPEND zd_font_names ${name})
endforeach()
add_custom_target(zd_fonts DEPENDS ${zd_font_outputs})
add_dependencies(zd_assets zd_fonts)
# The font tests open the built files by these names.
set_property(GLOBAL PROPERTY ZD_FONT_NAMES "${zd_font_names}")
