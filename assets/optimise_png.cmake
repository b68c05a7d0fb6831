# Writes OUT as the PNG file IN made smaller without changing a pixel (optipng: the best filters
# and zlib settings, reduced colour types and bit depths where every pixel allows, metadata
# chunks dropped). Without optipng (OPTIPNG empty or not found) the file is copied as it is.
# Usage: cmake -DIN=raw.png -DOUT=asset.png [-DOPTIPNG=path] -P optimise_png.cmake
# The old output goes first: optipng would keep it beside the new one as OUT.bak.
file(REMOVE "${OUT}")
if(OPTIPNG AND EXISTS "${OPTIPNG}")
  execute_process(COMMAND "${OPTIPNG}" -quiet -o2 -strip all -out "${OUT}" "${IN}"
                  RESULT_VARIABLE status)
  if(status EQUAL 0)
    return()
  endif()
  message(WARNING "art: optipng failed on ${IN} (${status}); the file is kept as rendered")
endif()
file(COPY_FILE "${IN}" "${OUT}")
