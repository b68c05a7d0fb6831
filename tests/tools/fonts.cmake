# The fonts copied into the asset tree: each opens with SDL2_ttf and renders text.
zd_test(font_files_tests ${CMAKE_CURRENT_LIST_DIR}/fonts/FontFilesTest.cpp LIBS SDL2_ttf::SDL2_ttf SDL2::SDL2)
if(TARGET zd_fonts)
  add_dependencies(font_files_tests zd_fonts)
endif()
