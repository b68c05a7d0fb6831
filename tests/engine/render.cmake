# Rendering through real GL ES 2.0 on EGL's surfaceless platform: the renderer, what nodes look
# like, the physics debug overlay, and the executable's offscreen and windowed screenshots.
zd_test(render_tests
  RenderTest.cpp
  GLRendererTest.cpp
  DrawTest.cpp
  DebugDrawTest.cpp
  LevelPicturesTest.cpp
  WindowRunTest.cpp
  DesktopBackendTest.cpp
  MixerAudioTest.cpp
  LIBS zd_game zd_gl_backends PkgConfig::STB SDL2::SDL2 SQLite::SQLite3)
# Windowed runs load libdbus through SDL, whose own state LeakSanitizer would report at exit.
target_compile_definitions(render_tests PRIVATE
  ZD_ZEPHYRDASH_EXE="$<TARGET_FILE:zephyrdash>"
  ZD_WINDOW_LSAN_OPTIONS="suppressions=${CMAKE_CURRENT_SOURCE_DIR}/render-lsan.supp:print_suppressions=0")
