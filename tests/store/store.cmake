# Tests of the settings store: the INI reader/writer and the cell store rules.
ormelin_gtest(store_inifile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniFileTest.cpp
              LIBS ormelin_store LABELS core)
ormelin_gtest(store_cellstore_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/CellStoreTest.cpp
              LIBS ormelin_store LABELS core)
