# SPDX-License-Identifier: MIT
# The D2XX entry points as a CMake list, read from the one list the code expands
# (d2xx/include/dovra/d2xx_entries.def): DOVRA_D2XX_ENTRIES = FT_Write;FT_Read;... in bind order.
set(dovra_d2xx_entries_file "${CMAKE_CURRENT_LIST_DIR}/../d2xx/include/dovra/d2xx_entries.def")
dovra_names_from_file(DOVRA_D2XX_ENTRIES "${dovra_d2xx_entries_file}"
                      "^DOVRA_D2XX_ENTRY\\(([A-Za-z]+),.*" "FT_\\1")
# Every line that names an entry must be read as one: an entry in another form is an error here,
# not a slot that goes missing.
file(STRINGS "${dovra_d2xx_entries_file}" dovra_d2xx_lines REGEX "^DOVRA_D2XX_ENTRY")
list(LENGTH DOVRA_D2XX_ENTRIES dovra_d2xx_count)
list(LENGTH dovra_d2xx_lines dovra_d2xx_line_count)
if(NOT dovra_d2xx_count EQUAL dovra_d2xx_line_count OR dovra_d2xx_count EQUAL 0)
  message(FATAL_ERROR "${dovra_d2xx_entries_file}: ${dovra_d2xx_line_count} lines name an entry, "
                      "${dovra_d2xx_count} of them in the form DOVRA_D2XX_ENTRY(Name, (types))")
endif()
# Beside them, optional: a library without them works all the same (d2xx.h).
set(DOVRA_D2XX_OPTIONAL_ENTRIES FT_GetModemStatus FT_SetLatencyTimer)
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                     "${dovra_d2xx_entries_file}")

# dovra_d2xx_export_list(file library exported...): an ELF version script (file.map) or a Windows
# module-definition file (file.def, for `library`) that exports exactly `exported`.
function(dovra_d2xx_export_list file library)
  if(file MATCHES "\\.def$")
    list(JOIN ARGN "\n  " lines)
    file(CONFIGURE OUTPUT "${file}" CONTENT "LIBRARY ${library}\nEXPORTS\n  ${lines}\n")
  else()
    list(JOIN ARGN ";\n    " lines)
    file(CONFIGURE OUTPUT "${file}" CONTENT "{\n  global:\n    ${lines};\n  local:\n    *;\n};\n")
  endif()
endfunction()
