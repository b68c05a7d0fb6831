# The asset check: its scanner on small texts, and zd_assetcheck run on the built asset tree and
# on copies of it with assets taken away.
zd_test(assetcheck_tests ${CMAKE_CURRENT_LIST_DIR}/assetcheck/AssetCheckTest.cpp
        LIBS zd_assetcheck_core pugixml::pugixml)
target_compile_definitions(assetcheck_tests PRIVATE ZD_ASSETCHECK_EXE="$<TARGET_FILE:zd_assetcheck>")
add_dependencies(assetcheck_tests zd_assetcheck)
if(TARGET zd_assets)
  add_dependencies(assetcheck_tests zd_assets)
endif()
