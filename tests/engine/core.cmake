# The engine core: ownership, the node tree, the scheduler and actions, events and menus, the
# director's frame, scenes and transitions, and the nodes built from files (pictures, sheets,
# tile maps). stb writes the test pictures.
zd_test(core_tests
  CoreNodeTest.cpp
  CoreActionTest.cpp
  CoreEventTest.cpp
  CoreDirectorTest.cpp
  CoreMapAudioTest.cpp
  CoreTextureTest.cpp
  LIBS zd_engine PkgConfig::STB)
