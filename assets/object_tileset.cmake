# Script mode (cmake -P): writes the Tiled tileset of the map objects' pictures, one tile per
# picture, so that the object templates show in the editor as the game draws them.
#   -DOUT=<dir>/objects.tsx -DPICTURES=name1;name2;...   (each <dir>/objects/<name>.png)
# A tile's size is read from its PNG's header. The tile ids follow the order of PICTURES, and the
# templates name them by gid (id + 1): append new pictures, never reorder.
get_filename_component(dir ${OUT} DIRECTORY)
set(tiles "")
set(id 0)
set(maxw 0)
set(maxh 0)
foreach(name IN LISTS PICTURES)
  set(png ${dir}/objects/${name}.png)
  file(READ ${png} head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 magic)
  if(NOT magic STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "object tileset: ${png} is not a PNG")
  endif()
  string(SUBSTRING "${head}" 32 8 whex)
  string(SUBSTRING "${head}" 40 8 hhex)
  math(EXPR w "0x${whex}")
  math(EXPR h "0x${hhex}")
  if(w GREATER maxw)
    set(maxw ${w})
  endif()
  if(h GREATER maxh)
    set(maxh ${h})
  endif()
  string(APPEND tiles " <tile id=\"${id}\">\n  <image width=\"${w}\" height=\"${h}\" source=\"objects/${name}.png\"/>\n </tile>\n")
  math(EXPR id "${id} + 1")
endforeach()
file(WRITE ${OUT}.tmp
  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
  "<tileset version=\"1.8\" tiledversion=\"1.8.2\" name=\"objects\" tilewidth=\"${maxw}\" tileheight=\"${maxh}\" tilecount=\"${id}\" columns=\"0\">\n"
  " <grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>\n"
  "${tiles}"
  "</tileset>\n")
file(RENAME ${OUT}.tmp ${OUT})
