# Shared build helpers.

# Core targets must stay free of Qt: this check fails the configure step when a
# core library links anything but the standard library, dl, or another core library.
function(ormelin_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY ORMELIN_CORE_TARGETS ${name})
endfunction()

function(ormelin_check_core_links)
  get_property(cores GLOBAL PROPERTY ORMELIN_CORE_TARGETS)
  foreach(t IN LISTS cores)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs)
      foreach(l IN LISTS libs)
        if(NOT (l IN_LIST cores OR l STREQUAL "dl" OR l STREQUAL "${CMAKE_DL_LIBS}"
                OR l MATCHES "^Threads::Threads$" OR l MATCHES "^-"))
          message(FATAL_ERROR "core library ${t} links ${l}: the core may link only the standard library and dl")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# A GoogleTest executable; LABELS core marks tests that the sanitizer build runs.
find_package(GTest)
function(ormelin_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# One fuzz target per parser or writer. The source defines LLVMFuzzerTestOneInput.
#  - In a fuzz build (clang, ORMELIN_FUZZ) it links libFuzzer and adds a short timed run
#    seeded from fuzz/corpus/<name>/ (test label "fuzz"), with the libFuzzer dictionary
#    fuzz/dict/<DICT> when one is named.
#  - In every other build it links a small replay driver and adds a test that replays
#    every stored input in fuzz/corpus/<name>/ and fuzz/crashes/<name>/.
function(ormelin_fuzz_target name)
  cmake_parse_arguments(F "" "SECONDS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(corpus "${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}")
  set(crashes "${PROJECT_SOURCE_DIR}/fuzz/crashes/${name}")
  if(ORMELIN_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work "${CMAKE_BINARY_DIR}/fuzz-work/${name}")
    file(MAKE_DIRECTORY "${work}")
    set(dict_option "")
    if(F_DICT)
      set(dict_option "-dict=${PROJECT_SOURCE_DIR}/fuzz/dict/${F_DICT}")
    endif()
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 ${dict_option}
                     -artifact_prefix=${work}/ ${work} ${corpus})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  else()
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus} ${crashes})
    set_tests_properties(${name}_replay PROPERTIES LABELS "core;replay")
  endif()
endfunction()

# Warnings as errors are set by the presets (ORMELIN_WERROR), so a plain configure still works.
option(ORMELIN_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic)
if(ORMELIN_WERROR)
  add_compile_options(-Werror)
endif()
