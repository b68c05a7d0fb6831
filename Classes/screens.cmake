# The screens around the run: background, pause and result overlays, main menu, level select,
# store, credits and the rewarded-video listener.
target_sources(zd_game PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PauseLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LvlSelectScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoreLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreditLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyAdColonyListener.cpp
)
