# The Android glue sources every build of it shares (host and NDK).
add_library(zd_android_glue STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AndroidApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JavaAdBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JniEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PcmMixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReopeningOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../common/StbTextRasterizer.cpp
)
target_link_libraries(zd_android_glue PUBLIC zd_game PRIVATE PkgConfig::STB)
