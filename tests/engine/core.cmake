# The engine core: ownership, the node tree, the scheduler and actions, events and menus, the
# director's frame, scenes and transitions.
zd_test(core_tests CoreNodeTest.cpp CoreActionTest.cpp CoreEventTest.cpp CoreDirectorTest.cpp CoreMapAudioTest.cpp LIBS zd_engine)
