#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches Debian's own source packages of SQLite and EDFlib for the Windows tree, which compiles
# them with the mingw-w64 cross compiler (Debian builds them for the host only). Uses a private
# apt configuration made from the system's own sources with deb-src types, with its own lists
# and cache under the source cache: no system file is touched.
#
# tools/mingw-sources.sh [CACHE]   (CACHE: $DOVRA_SOURCE_CACHE, else ~/.cache/dovra-reader/...)
#
# Each package lands in CACHE/<package>-<Debian version>/ once; CACHE/sources.cmake names the
# newest ones for CMake. Without a network an existing cache stays in use; without either the
# script says so and exits with status 1 (the Windows tree is then built without the history).
set -euo pipefail

cache="${1:-${DOVRA_SOURCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dovra-reader/mingw-sources}}"
say() { printf '==> %s\n' "$*" >&2; }

# The system's sources, in either format, as deb-src entries.
system_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$file"
    echo
  done
}
system_list() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file"
  done
}

apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
  "$cache/downloads"
system_sources >"$apt_dir/sources.list.d/system.sources"
system_list >"$apt_dir/sources.list.d/system.list"
apt_options=(
  -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::ExtendedStates=$apt_dir/extended_states" -o "APT::Sandbox::User=$(id -un)"
  -o "Acquire::Retries=0" -qq
)

# unpack PACKAGE DSC: the source tree of one downloaded package, with Debian's patches, into
# CACHE/PACKAGE-VERSION/source (dpkg-source checks each file against the .dsc, whose own
# checksum apt checked against the archive's signed index); prints CACHE/PACKAGE-VERSION, or
# nothing where that version is in the cache already.
unpack() {
  local package="$1" dsc="$2" version folder
  version="$(sed -n 's/^Version: //p' "$dsc" | head -n 1)"
  folder="$cache/$package-$version"
  echo "$folder"
  [ -f "$folder/.complete" ] && return 0
  rm -rf "$folder"
  mkdir -p "$folder"
  dpkg-source -x "$dsc" "$folder/source" >"$folder.log" 2>&1
  rm -f "$folder"/*.tar.* "$folder.log"
  cp "$folder/source/debian/copyright" "$folder/"
}

# SQLite's one-file form (sqlite3.c, sqlite3.h), made from the source tree with the host's
# compiler and tclsh as upstream's Makefile makes it; the rest of the tree goes.
amalgamate() {
  local folder="$1"
  [ -f "$folder/.complete" ] && return 0
  mkdir -p "$folder/host"
  (cd "$folder/host" && ../source/configure --disable-tcl >configure.log 2>&1 &&
    make sqlite3.c >make.log 2>&1)
  cp "$folder/host/sqlite3.c" "$folder/host/sqlite3.h" "$folder/"
  rm -rf "$folder/host" "$folder/source"
  touch "$folder/.complete"
}

edflib_files() {
  local folder="$1"
  [ -f "$folder/.complete" ] && return 0
  cp "$folder/source/edflib.c" "$folder/source/edflib.h" "$folder/"
  rm -rf "$folder/source"
  touch "$folder/.complete"
}

fetched=1
if apt-get "${apt_options[@]}" update 2>"$apt_dir/update.log" &&
  (cd "$cache/downloads" && rm -f ./*.dsc &&
    apt-get "${apt_options[@]}" source --download-only sqlite3 edflib >/dev/null 2>&1); then
  sqlite="$(unpack sqlite3 "$(ls "$cache"/downloads/sqlite3_*.dsc | head -n 1)")"
  amalgamate "$sqlite"
  edflib="$(unpack edflib "$(ls "$cache"/downloads/edflib_*.dsc | head -n 1)")"
  edflib_files "$edflib"
  tmp="$cache/sources.cmake.new"
  {
    echo "# Written by tools/mingw-sources.sh: Debian's sources that the Windows tree compiles."
    echo "set(DOVRA_SQLITE3_SOURCE_DIR \"$sqlite\")"
    echo "set(DOVRA_EDFLIB_SOURCE_DIR \"$edflib\")"
  } >"$tmp"
  mv "$tmp" "$cache/sources.cmake"
  rm -f "$cache"/downloads/*
  say "Debian's SQLite and EDFlib sources for the Windows tree: $(basename "$sqlite"), $(basename "$edflib") in $cache"
else
  fetched=0
fi

if [ "$fetched" -eq 0 ]; then
  if [ -f "$cache/sources.cmake" ]; then
    say "cannot fetch Debian's SQLite and EDFlib sources now (see $apt_dir/update.log); using those in $cache"
  else
    say "cannot fetch Debian's SQLite and EDFlib sources (see $apt_dir/update.log): the Windows tree is built without the history of nights and EDF+"
    exit 1
  fi
fi
