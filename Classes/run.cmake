# The run: game scene, character, map objects, items, contacts and the HUD.
target_sources(zd_game PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AbilityItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FatalObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainChar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MapObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZPDContactListener.cpp
)
