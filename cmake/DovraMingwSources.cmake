# SPDX-License-Identifier: MIT
# SQLite and EDFlib for the Windows tree, compiled here with the cross compiler and the
# project's hardening flags from Debian's own source packages, which tools/mingw-sources.sh
# (run by ./dev.sh deps) puts in a cache shared by every clone of the user's. Without them the
# Windows tree is built without the history of nights and EDF+, and says so.
if(DEFINED ENV{DOVRA_SOURCE_CACHE})
  set(dovra_source_cache "$ENV{DOVRA_SOURCE_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(dovra_source_cache "$ENV{XDG_CACHE_HOME}/dovra-reader/mingw-sources")
else()
  set(dovra_source_cache "$ENV{HOME}/.cache/dovra-reader/mingw-sources")
endif()
set(DOVRA_MINGW_SOURCES "${dovra_source_cache}"
    CACHE PATH "Debian's SQLite and EDFlib sources for the Windows tree (tools/mingw-sources.sh)")

if(NOT EXISTS "${DOVRA_MINGW_SOURCES}/sources.cmake")
  message(WARNING "No SQLite and EDFlib sources in ${DOVRA_MINGW_SOURCES} (./dev.sh deps fetches "
                  "them from Debian's source packages): this Windows build has no history of "
                  "nights and no EDF+ files.")
  return()
endif()
include("${DOVRA_MINGW_SOURCES}/sources.cmake")
message(STATUS "SQLite from ${DOVRA_SQLITE3_SOURCE_DIR}, EDFlib from ${DOVRA_EDFLIB_SOURCE_DIR}")

# Debian's own compile options for libsqlite3 (debian/rules of the sqlite3 source package), so
# that both programs keep the history with the same SQLite.
add_library(dovra_sqlite3 STATIC "${DOVRA_SQLITE3_SOURCE_DIR}/sqlite3.c")
target_include_directories(dovra_sqlite3 SYSTEM PUBLIC "${DOVRA_SQLITE3_SOURCE_DIR}")
target_compile_definitions(
  dovra_sqlite3
  PRIVATE SQLITE_SECURE_DELETE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_FTS3
          SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_RTREE=1 SQLITE_SOUNDEX=1
          SQLITE_ENABLE_UNLOCK_NOTIFY SQLITE_OMIT_LOOKASIDE=1 SQLITE_ENABLE_DBSTAT_VTAB
          SQLITE_ALLOW_ROWID_IN_VIEW SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
          SQLITE_ENABLE_LOAD_EXTENSION SQLITE_ENABLE_JSON1 SQLITE_LIKE_DOESNT_MATCH_BLOBS
          SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS3_TOKENIZER=1 SQLITE_USE_URI=1
          SQLITE_MAX_SCHEMA_RETRY=25 SQLITE_ENABLE_PREUPDATE_HOOK SQLITE_ENABLE_SESSION
          SQLITE_ENABLE_STMTVTAB SQLITE_MAX_VARIABLE_NUMBER=250000)
target_compile_options(dovra_sqlite3 PRIVATE -fno-strict-aliasing)
add_library(SQLite::SQLite3 ALIAS dovra_sqlite3)

add_library(dovra_edflib STATIC "${DOVRA_EDFLIB_SOURCE_DIR}/edflib.c")
target_include_directories(dovra_edflib SYSTEM PUBLIC "${DOVRA_EDFLIB_SOURCE_DIR}")
