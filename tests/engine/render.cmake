# Rendering through real GL ES 2.0 on EGL's surfaceless platform: the renderer, what nodes look
# like, the physics debug overlay, and the executable's offscreen and windowed screenshots.
zd_test(render_tests
  RenderTest.cpp
  GLRendererTest.cpp
  DrawTest.cpp
  DebugDrawTest.cpp
  WindowRunTest.cpp
  DesktopBackendTest.cpp
  LIBS zd_game zd_gl_backends PkgConfig::STB SDL2::SDL2)
target_compile_definitions(render_tests PRIVATE ZD_ZEPHYRDASH_EXE="$<TARGET_FILE:zephyrdash>")
