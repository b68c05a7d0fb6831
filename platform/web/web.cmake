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
set_target_properties(zephyrdash PROPERTIES OUTPUT_NAME index SUFFIX .html
                                 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(ZD_WEB_SHELL ${CMAKE_CURRENT_SOURCE_DIR}/web/shell.html)
target_link_options(zephyrdash PRIVATE
  # Every draw reads buffer objects (WebGL refuses client-side arrays), so no -sFULL_ES2 emulation.
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1
  -lopenal -lidbfs.js
  -sALLOW_MEMORY_GROWTH=1
  -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_main,_zdStorageRead,_zdSyncDone,_zdPageHide,_zdFrameIndex,_zdSceneName,_zdDumpStore,_zdStoreInt,_zdResume
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString
  -sENVIRONMENT=web
  -sMINIFY_HTML=0
  --shell-file ${ZD_WEB_SHELL}
  "SHELL:--preload-file ${ZD_ASSET_DIR}@/assets"
)
# The level replays, for the page's replay mode.
foreach(n 1 2 3 4)
  target_link_options(zephyrdash PRIVATE
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/tests/replays/level${n}.input@/replays/level${n}.input")
endforeach()
set_property(TARGET zephyrdash APPEND PROPERTY LINK_DEPENDS ${ZD_WEB_SHELL})
