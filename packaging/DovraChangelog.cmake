# SPDX-License-Identifier: MIT
# Reads CHANGELOG.md, the one list of releases, and writes it in the forms that package tools
# read: the Debian changelog and AppStream's <releases>, and the Windows zip's CHANGELOG.txt. A
# release is "## VERSION - YYYY-MM-DD" followed by items "- text", whose further lines are
# indented by two spaces. An item that only the Linux version has starts with "[Linux] ": the
# Linux texts drop the mark, CHANGELOG.txt the item.
#
# A ";" inside an item is CMake's list separator, and a bracket left open hides the separators
# after it: the items are kept with the three replaced by characters that no text has, and each
# writer puts them back (dovra_changelog_item).
string(ASCII 31 DOVRA_CHANGELOG_SEMICOLON)
string(ASCII 30 DOVRA_CHANGELOG_OPEN_BRACKET)
string(ASCII 29 DOVRA_CHANGELOG_CLOSE_BRACKET)
set(DOVRA_CHANGELOG_LINUX_MARK "[Linux] ")

# The text of a stored item, ";" back in it and without the Linux mark; `linux_only` says
# whether it had the mark.
function(dovra_changelog_item out linux_only item)
  string(REPLACE "${DOVRA_CHANGELOG_SEMICOLON}" ";" text "${item}")
  string(REPLACE "${DOVRA_CHANGELOG_OPEN_BRACKET}" "[" text "${text}")
  string(REPLACE "${DOVRA_CHANGELOG_CLOSE_BRACKET}" "]" text "${text}")
  string(LENGTH "${DOVRA_CHANGELOG_LINUX_MARK}" mark_length)
  string(SUBSTRING "${text}" 0 ${mark_length} start)
  if(start STREQUAL DOVRA_CHANGELOG_LINUX_MARK)
    string(SUBSTRING "${text}" ${mark_length} -1 text)
    set(${linux_only} TRUE PARENT_SCOPE)
  else()
    set(${linux_only} FALSE PARENT_SCOPE)
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Days since 1970-01-01 of a date in the proleptic Gregorian calendar (H. Hinnant's algorithm).
function(dovra_days_since_epoch out year month day)
  math(EXPR y "${year}")
  if(month LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR mp "${month} + 9")
  else()
    math(EXPR mp "${month} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${day} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

# Parses the file into DOVRA_RELEASES (versions, newest first) and, for each version V,
# DOVRA_RELEASE_<V>_DATE (YYYY-MM-DD), DOVRA_RELEASE_<V>_EPOCH (noon UTC of that day, for
# SOURCE_DATE_EPOCH), DOVRA_RELEASE_<V>_RFC2822 and DOVRA_RELEASE_<V>_ITEMS (a list; an item's
# lines are joined by "\n").
function(dovra_read_changelog file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" text)
  string(REPLACE ";" "${DOVRA_CHANGELOG_SEMICOLON}" text "${text}")
  string(REPLACE "[" "${DOVRA_CHANGELOG_OPEN_BRACKET}" text "${text}")
  string(REPLACE "]" "${DOVRA_CHANGELOG_CLOSE_BRACKET}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(releases)
  set(version)
  set(item)
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9][0-9.]*) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      if(version AND item)
        list(APPEND items_${version} "${item}")
      endif()
      set(item)
      set(version "${CMAKE_MATCH_1}")
      list(APPEND releases "${version}")
      set(year ${CMAKE_MATCH_2})
      math(EXPR month "1${CMAKE_MATCH_3} - 100")
      math(EXPR day "1${CMAKE_MATCH_4} - 100")
      dovra_days_since_epoch(days ${year} ${month} ${day})
      math(EXPR weekday "(${days} + 4) % 7")
      math(EXPR month_index "${month} - 1")
      list(GET weekdays ${weekday} weekday_name)
      list(GET months ${month_index} month_name)
      math(EXPR epoch "${days} * 86400 + 43200")
      set(DOVRA_RELEASE_${version}_DATE "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}"
          PARENT_SCOPE)
      set(DOVRA_RELEASE_${version}_EPOCH ${epoch} PARENT_SCOPE)
      set(DOVRA_RELEASE_${version}_RFC2822
          "${weekday_name}, ${CMAKE_MATCH_4} ${month_name} ${year} 12:00:00 +0000" PARENT_SCOPE)
    elseif(version AND line MATCHES "^- (.+)$")
      if(item)
        list(APPEND items_${version} "${item}")
      endif()
      set(item "${CMAKE_MATCH_1}")
    elseif(version AND item AND line MATCHES "^  (.+)$")
      string(APPEND item "\n${CMAKE_MATCH_1}")
    elseif(line MATCHES "^##")
      message(FATAL_ERROR "${file}: a release heading must read '## VERSION - YYYY-MM-DD': ${line}")
    endif()
  endforeach()
  if(version AND item)
    list(APPEND items_${version} "${item}")
  endif()
  if(NOT releases)
    message(FATAL_ERROR "${file} names no release")
  endif()
  foreach(version IN LISTS releases)
    set(DOVRA_RELEASE_${version}_ITEMS "${items_${version}}" PARENT_SCOPE)
  endforeach()
  set(DOVRA_RELEASES "${releases}" PARENT_SCOPE)
endfunction()

# The Debian changelog of package `name`, every release signed by `maintainer`.
function(dovra_write_debian_changelog out name maintainer)
  set(text)
  foreach(version IN LISTS DOVRA_RELEASES)
    string(APPEND text "${name} (${version}) unstable; urgency=medium\n\n")
    foreach(stored IN LISTS DOVRA_RELEASE_${version}_ITEMS)
      dovra_changelog_item(item linux_only "${stored}")
      string(REPLACE "\n" "\n    " item "${item}")
      string(APPEND text "  * ${item}\n")
    endforeach()
    string(APPEND text "\n -- ${maintainer}  ${DOVRA_RELEASE_${version}_RFC2822}\n\n")
  endforeach()
  string(REGEX REPLACE "\n\n$" "\n" text "${text}")
  dovra_write_if_changed("${out}" "${text}")
endfunction()

# The changelog for Windows users, as plain text: every release with its date and items.
# The Linux version's own items are left out, and the text says so.
function(dovra_write_windows_changelog out)
  set(text "DOVRA Reader: what changed in each version\n")
  string(APPEND text "==========================================\n\n")
  string(APPEND text "What only the Linux version has (the night viewer and its PDF report, the "
                     "desktop\nprogram's history of nights, the Debian package) is left out "
                     "here: README.txt says\nwhat the programs for Windows do.\n")
  foreach(version IN LISTS DOVRA_RELEASES)
    string(APPEND text "\nVersion ${version}, ${DOVRA_RELEASE_${version}_DATE}\n\n")
    foreach(stored IN LISTS DOVRA_RELEASE_${version}_ITEMS)
      dovra_changelog_item(item linux_only "${stored}")
      if(linux_only)
        continue()
      endif()
      string(REPLACE "`" "" item "${item}")
      string(REPLACE "\n" "\n    " item "${item}")
      string(APPEND text "  * ${item}\n")
    endforeach()
  endforeach()
  dovra_write_if_changed("${out}" "${text}")
endfunction()

# dovra_windows_text(name source [CONFIGURE]): installs `source` into the zip's folder as
# `name`, as Windows users read a text: CR LF line ends (Notepad before Windows 10 shows LF
# alone as one long line) and UTF-8 with a byte-order mark (without it Notepad takes the text
# for the ANSI code page). CONFIGURE replaces @VARIABLES@ such as @PROJECT_VERSION@.
function(dovra_windows_text name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CONFIGURE" "" "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  if(arg_CONFIGURE)
    string(CONFIGURE "${text}" text @ONLY)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 bom)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/windows/${name}")
  dovra_write_if_changed("${out}" "${bom}${text}")
  install(FILES "${out}" DESTINATION .)
endfunction()

# Rewrites a generated file only when its text changes, so that what is made from it is not
# made again on every configure.
function(dovra_write_if_changed out text)
  file(WRITE "${out}.new" "${text}")
  file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.new")
endfunction()

# AppStream's <release> elements with their items, newest first, indented for the metainfo file.
function(dovra_appstream_releases out)
  set(xml)
  foreach(version IN LISTS DOVRA_RELEASES)
    string(APPEND xml "    <release version=\"${version}\" "
                      "date=\"${DOVRA_RELEASE_${version}_DATE}\">\n"
                      "      <description>\n        <ul>\n")
    foreach(stored IN LISTS DOVRA_RELEASE_${version}_ITEMS)
      dovra_changelog_item(item linux_only "${stored}")
      string(REPLACE "&" "&amp;" item "${item}")
      string(REPLACE "<" "&lt;" item "${item}")
      string(REPLACE ">" "&gt;" item "${item}")
      string(REPLACE "\n" " " item "${item}")
      string(APPEND xml "          <li>${item}</li>\n")
    endforeach()
    string(APPEND xml "        </ul>\n      </description>\n    </release>\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" xml "${xml}")
  set(${out} "${xml}" PARENT_SCOPE)
endfunction()
