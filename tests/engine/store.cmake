# The saved store and asset file access.
zd_test(store_tests KeyValueStoreTest.cpp FileUtilsTest.cpp OutputFileTest.cpp ../support/SyncKillVfs.cpp
  LIBS zd_engine SQLite::SQLite3)
