zd_test(formats_tests TMXMapInfoTest.cpp SpriteSheetInfoTest.cpp LIBS zd_engine)
