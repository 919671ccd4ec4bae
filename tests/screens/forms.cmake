# Qt Test suites of the secondary screens, run offscreen against a private data folder.
add_library(ormelin_forms_testkit STATIC ${CMAKE_CURRENT_LIST_DIR}/FormsTestKit.cpp ${CMAKE_CURRENT_LIST_DIR}/FormsTestKit.h)
target_link_libraries(ormelin_forms_testkit PUBLIC ormelin_screens Qt6::Test)
set_target_properties(ormelin_forms_testkit PROPERTIES AUTOMOC ON)

function(ormelin_forms_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ormelin_forms_testkit ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" LABELS screens)
endfunction()

ormelin_forms_test(forms_dialogs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogFormsTest.cpp)
ormelin_forms_test(forms_browse_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowseFormTest.cpp)
ormelin_forms_test(forms_import_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhotoImportTest.cpp)
# The slide show asks the simulated radio layer; each test names its own scenario file.
ormelin_forms_test(forms_slideshow_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SlideShowFormTest.cpp
  ENV "LD_LIBRARY_PATH=${ORMELIN_OUT}/radio-simulated")
ormelin_forms_test(forms_openers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/OpenersTest.cpp LIBS ormelin_app)
