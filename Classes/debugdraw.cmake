# The physics debug overlay: the only game code that calls GL ES itself.
target_sources(zd_game PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/B2DebugDrawLayer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/GLES-Render.cpp
)
target_link_libraries(zd_game PUBLIC zd_gles)
