# SPDX-License-Identifier: GPL-3.0-or-later
# The program's version is written once, in project(VERSION) in the top CMakeLists.txt. The code
# reads it from a configured header (ormelin_version: "ProgramVersion.h"), the manual pages get it
# in their .TH lines at build time (data/CMakeLists.txt), and the written history must agree:
# the newest <release> of the AppStream metainfo and the top entry of the Debian changelog carry
# the same version, or the configure step fails.

# The newest release in the metainfo (the greatest version among its <release> elements).
function(ormelin_newest_metainfo_release file out)
  file(READ "${file}" text)
  string(REGEX MATCHALL "<release[ \t\r\n][^>]*version=\"[^\"]*\"" releases "${text}")
  set(newest "")
  foreach(release IN LISTS releases)
    string(REGEX REPLACE ".*version=\"([^\"]*)\"" "\\1" version "${release}")
    if(newest STREQUAL "" OR version VERSION_GREATER newest)
      set(newest "${version}")
    endif()
  endforeach()
  set(${out} "${newest}" PARENT_SCOPE)
endfunction()

# The upstream version of the changelog's top entry: "ormelin (1.5-1) ..." gives 1.5.
function(ormelin_changelog_version file out)
  file(STRINGS "${file}" first LIMIT_COUNT 1)
  if(first MATCHES "^[a-z0-9.+-]+ \\(([^)]*)\\)")
    string(REGEX REPLACE "-[^-]*$" "" upstream "${CMAKE_MATCH_1}")
    set(${out} "${upstream}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Fails when the newest release of `metainfo` or the top entry of `changelog` is not `version`.
function(ormelin_check_written_versions version metainfo changelog)
  ormelin_newest_metainfo_release("${metainfo}" released)
  ormelin_changelog_version("${changelog}" packaged)
  if(NOT released STREQUAL version)
    message(FATAL_ERROR "The newest <release> in ${metainfo} is \"${released}\", but the project's "
                        "version is ${version}: add the release there.")
  endif()
  if(NOT packaged STREQUAL version)
    message(FATAL_ERROR "The top entry of ${changelog} is for version \"${packaged}\", but the "
                        "project's version is ${version}: add an entry there.")
  endif()
endfunction()

# `cmake -DVERSION=... -DMETAINFO=... -DCHANGELOG=... -P cmake/Version.cmake` runs the check alone.
if(CMAKE_SCRIPT_MODE_FILE)
  ormelin_check_written_versions("${VERSION}" "${METAINFO}" "${CHANGELOG}")
  return()
endif()

ormelin_check_written_versions("${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}/data/org.ormelin.Ormelin.metainfo.xml"
                               "${PROJECT_SOURCE_DIR}/data/debian/changelog")

# The header the code reads the version from.
configure_file("${CMAKE_CURRENT_LIST_DIR}/ProgramVersion.h.in"
               "${PROJECT_BINARY_DIR}/generated/ProgramVersion.h" @ONLY)
add_library(ormelin_version INTERFACE)
target_include_directories(ormelin_version INTERFACE "${PROJECT_BINARY_DIR}/generated")
