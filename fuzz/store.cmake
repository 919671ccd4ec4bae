# The settings reader and writer: parse, save, parse again must agree, and nothing crashes.
ormelin_fuzz_target(store_ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniFileFuzz.cpp LIBS ormelin_store SECONDS 15
                    DICT ini.dict)
