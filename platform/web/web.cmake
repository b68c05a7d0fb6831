# The browser backend and the page: WebGL through emscripten's GL ES 2, Web Audio through its
# OpenAL, the store on IndexedDB through its IDBFS. Included from platform/CMakeLists.txt.
add_library(zd_gles STATIC
  ${PROJECT_SOURCE_DIR}/engine/gles/GLProgram.cpp
  ${PROJECT_SOURCE_DIR}/engine/gles/GLRenderer.cpp
)
target_link_libraries(zd_gles PUBLIC zd_engine)

add_executable(zephyrdash
  web/WebMain.cpp
  web/WebBackend.cpp
  common/StbTextRasterizer.cpp
  web/OpenALAudio.cpp
)
target_link_libraries(zephyrdash PRIVATE zd_game zd_platform zd_gles PkgConfig::STB)
# emscripten makes index.js, index.wasm and index.data; the page (index.html) loads them itself
# (zd_web_page below).
set_target_properties(zephyrdash PROPERTIES OUTPUT_NAME index SUFFIX .js
                                 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(zephyrdash PRIVATE
  # Every draw reads buffer objects (WebGL refuses client-side arrays), so no -sFULL_ES2 emulation.
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1
  -lopenal -lidbfs.js
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_main,_zdStorageRead,_zdSyncDone,_zdPageHide,_zdFrameIndex,_zdSceneName,_zdDumpStore,_zdStoreInt,_zdResume,_zdResize
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString
  -sENVIRONMENT=web
  "SHELL:--preload-file ${ZD_ASSET_DIR}@/assets"
)
# The data package is made again whenever scripts/web made the page's asset tree again.
set_property(TARGET zephyrdash APPEND PROPERTY LINK_DEPENDS ${ZD_ASSET_DIR}.stamp)
# The level replays, for the page's replay mode.
foreach(n 1 2 3 4)
  target_link_options(zephyrdash PRIVATE
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/tests/replays/level${n}.input@/replays/level${n}.input")
endforeach()

# The home-screen icons: the menu's character button on the night sky's colour, the button
# inside the middle 80 % (the part a launcher's mask keeps).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(OPTIPNG optipng)
set(zd_web_icons)
foreach(size 192 512)
  set(icon ${CMAKE_BINARY_DIR}/icon-${size}.png)
  math(EXPR inner "${size} * 4 / 5")
  math(EXPR margin "(${size} - ${inner}) / 2")
  add_custom_command(OUTPUT ${icon}
    COMMAND ${RSVG_CONVERT} -w ${inner} -h ${inner} --page-width ${size} --page-height ${size}
            --left ${margin} --top ${margin} -b "#1b2a4a"
            -o ${CMAKE_BINARY_DIR}/icon-${size}.raw.png ${PROJECT_SOURCE_DIR}/assets/art/frames/m_bt_charselect.svg
    COMMAND ${CMAKE_COMMAND} -DOPTIPNG=${OPTIPNG} -DIN=${CMAKE_BINARY_DIR}/icon-${size}.raw.png
            -DOUT=${icon} -P ${PROJECT_SOURCE_DIR}/assets/optimise_png.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/assets/art/frames/m_bt_charselect.svg
    VERBATIM)
  list(APPEND zd_web_icons ${icon})
endforeach()

# The page, the service worker and the compressed copies, named by the build's content.
find_program(NODE_EXECUTABLE node REQUIRED)
set(zd_web_sources ${CMAKE_CURRENT_SOURCE_DIR}/web)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js
  COMMAND ${NODE_EXECUTABLE} ${zd_web_sources}/package.mjs ${zd_web_sources} ${CMAKE_BINARY_DIR}
  DEPENDS zephyrdash $<TARGET_FILE:zephyrdash> ${zd_web_icons} ${zd_web_sources}/package.mjs
          ${zd_web_sources}/shell.html ${zd_web_sources}/sw.js ${zd_web_sources}/manifest.webmanifest
  VERBATIM)
add_custom_target(zd_web_page ALL DEPENDS ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js)
