# The GL ES 2.0 renderer (engine side, no SDL or EGL) and the two backends that render with it:
# the SDL2 window and the EGL surfaceless offscreen target.
add_library(zd_gles STATIC
  ${PROJECT_SOURCE_DIR}/engine/gles/GLProgram.cpp
  ${PROJECT_SOURCE_DIR}/engine/gles/GLRenderer.cpp
)
target_link_libraries(zd_gles PUBLIC zd_engine PkgConfig::GLES2)

add_library(zd_gl_backends STATIC
  common/GLLibraries.cpp
  common/Screenshot.cpp
  common/MixerAudio.cpp
  common/TtfTextRasterizer.cpp
  desktop/DesktopBackend.cpp
  desktop/WindowState.cpp
  offscreen/OffscreenBackend.cpp
)
target_link_libraries(zd_gl_backends
  PUBLIC zd_platform zd_gles
  PRIVATE SDL2::SDL2 SDL2_mixer::SDL2_mixer SDL2_ttf::SDL2_ttf OpenGL::EGL PkgConfig::STB
          ${CMAKE_DL_LIBS})
