# SPDX-License-Identifier: MIT
# Shared compile settings for the project's own targets.
function(dovra_target_defaults target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(DOVRA_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion)
    if(DOVRA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Executables find the bundled driver library relative to themselves.
function(dovra_private_runpath target)
  if(APPLE)
    set(origin "@loader_path")
  else()
    set(origin "$ORIGIN")
  endif()
  file(RELATIVE_PATH rel "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${DOVRA_PRIVATE_LIBDIR}")
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${origin}/${rel}"
                                             INSTALL_RPATH "${origin}/${rel}")
  if(NOT APPLE AND NOT WIN32)
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
  endif()
endfunction()

# dovra_names_from_file(out file regex replacement): one name for each line of `file` that
# matches `regex`, as string(REGEX REPLACE) makes it from the line with `replacement`.
function(dovra_names_from_file out file regex replacement)
  file(STRINGS "${file}" lines REGEX "${regex}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${regex}" "${replacement}" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
