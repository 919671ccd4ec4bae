# SPDX-License-Identifier: GPL-3.0-or-later
# Shared build helpers.

# Core targets must stay free of Qt: this check fails the configure step when a
# core library links anything but the standard library, dl, another core library, or one of the
# plain C system libraries named in ORMELIN_CORE_SYSTEM_LIBS (SQLite, zlib, expat).
set(ORMELIN_CORE_SYSTEM_LIBS SQLite::SQLite3 ZLIB::ZLIB EXPAT::EXPAT)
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
        if(NOT (l IN_LIST cores OR l IN_LIST ORMELIN_CORE_SYSTEM_LIBS OR l STREQUAL "dl" OR l STREQUAL "${CMAKE_DL_LIBS}"
                OR l MATCHES "^Threads::Threads$" OR l MATCHES "^-"))
          message(FATAL_ERROR "core library ${t} links ${l}: the core may link only the standard library, dl and ${ORMELIN_CORE_SYSTEM_LIBS}")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# settings.ini is the store's: outside the core only the store's door (store/Store.h) reaches it.
# Fails the configure step when a file of the program, the tool or the plugins includes the text
# form (store/IniFile.h) itself.
function(ormelin_check_store_door)
  set(found "")
  foreach(dir app screens tool paths media platform)
    file(GLOB_RECURSE sources "${PROJECT_SOURCE_DIR}/${dir}/*.h" "${PROJECT_SOURCE_DIR}/${dir}/*.cpp"
         "${PROJECT_SOURCE_DIR}/${dir}/*.c")
    foreach(f IN LISTS sources)
      file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]store/IniFile\\.h[>\"]")
      if(hits)
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${f}")
        list(APPEND found "${rel}")
      endif()
    endforeach()
  endforeach()
  if(found)
    list(JOIN found ", " names)
    message(FATAL_ERROR "${names}: include store/IniFile.h; outside the core the store is used through store/Store.h")
  endif()
endfunction()

# One test executable and its test(s); the target is named <folder>_<thing>_test.
#
#   ormelin_test(NAME <target> SOURCES <file>... [LIBS <lib>...] [QT]
#                [LABELS <label>...] [ENV <VAR=value>...] [TIMEOUT <seconds>] [DISCOVER | BUILD_ONLY])
#     Builds <target> from SOURCES and adds the test <target> that runs it. A QT suite is a
#     Qt Test one (moc on, Qt6::Test linked, run with QT_QPA_PLATFORM=offscreen); any other is
#     a GoogleTest one (gtest_main linked). DISCOVER adds one test per GoogleTest case instead,
#     named <target>.<Suite>.<Case>, each in a process of its own. BUILD_ONLY adds none: the
#     caller adds the tests with the RUNS form below.
#   ormelin_test(NAME <test> RUNS <target> [ARGS <arg>...] [DISCOVER [FILTER <gtest filter>]]
#                [LABELS ...] [ENV ...] [TIMEOUT ...])
#     Runs an executable built above once more, with other arguments or environment.
#
# LABELS core marks the tests that the sanitizer build runs.
find_package(GTest)
include(GoogleTest)
function(ormelin_test)
  cmake_parse_arguments(T "QT;DISCOVER;BUILD_ONLY" "NAME;RUNS;TIMEOUT;FILTER" "SOURCES;LIBS;LABELS;ENV;ARGS" ${ARGN})
  if(T_RUNS)
    set(exe ${T_RUNS})
    get_target_property(qt ${exe} ORMELIN_QT_TEST)
  else()
    set(exe ${T_NAME})
    set(qt ${T_QT})
    add_executable(${exe} ${T_SOURCES})
    set_target_properties(${exe} PROPERTIES ORMELIN_QT_TEST "${qt}")
    if(qt)
      target_link_libraries(${exe} PRIVATE ${T_LIBS} Qt6::Test)
      set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    else()
      target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    if(T_BUILD_ONLY)
      return()
    endif()
  endif()
  set(env ${T_ENV})
  if(qt)
    list(PREPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_DISCOVER)
    # Each property takes one value here (gtest_discover_tests would split a list).
    set(properties)
    foreach(p IN ITEMS LABELS ENVIRONMENT TIMEOUT)
      set(value)
      if(p STREQUAL "LABELS")
        set(value ${T_LABELS})
      elseif(p STREQUAL "ENVIRONMENT")
        set(value ${env})
      else()
        set(value ${T_TIMEOUT})
      endif()
      list(LENGTH value n)
      if(n GREATER 1)
        message(FATAL_ERROR "ormelin_test(${T_NAME}): DISCOVER takes one value of ${p}")
      endif()
      if(value)
        list(APPEND properties ${p} ${value})
      endif()
    endforeach()
    set(filter)
    if(T_FILTER)
      set(filter TEST_FILTER "${T_FILTER}")
    endif()
    gtest_discover_tests(${exe} TEST_PREFIX "${T_NAME}." ${filter} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${exe} ${T_ARGS})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(env)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(T_TIMEOUT)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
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
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow)
if(ORMELIN_WERROR)
  add_compile_options(-Werror)
endif()
