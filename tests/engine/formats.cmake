zd_test(formats_tests TMXMapInfoTest.cpp SpriteSheetInfoTest.cpp SoundFileTest.cpp NumberTextTest.cpp
  LIBS zd_engine)
