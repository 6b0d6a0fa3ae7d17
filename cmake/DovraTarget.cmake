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

# dovra_optional_library(target <PRIVATE|PUBLIC> library with_it without_it): where `library` is
# built, `target` compiles the source `with_it` and links the library; elsewhere it compiles
# `without_it`, whose functions say that the feature is not in this build.
function(dovra_optional_library target scope library with_it without_it)
  if(TARGET ${library})
    target_sources(${target} PRIVATE ${with_it})
    target_link_libraries(${target} ${scope} ${library})
  else()
    target_sources(${target} PRIVATE ${without_it})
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

# Every program and library of the packages is hardened as Debian builds its own: on Linux the
# flags of dpkg-buildflags with every hardening feature on (stack protector, FORTIFY, format
# checks, relro and bind-now; gcc makes position-independent executables by default), plus the
# stack clash and branch protection that dpkg 1.22 adds to them and hardening-check looks for;
# on Windows mingw-w64's equivalents (the stack protector with its libssp, FORTIFY, ASLR, DEP).
# Optimisation and debugging information stay the build type's. The sanitizer and fuzz trees
# ship nothing and keep their own instrumentation alone.
option(DOVRA_HARDENING "Build with the distribution's hardening flags" ON)
function(dovra_harden_every_target)
  if(NOT DOVRA_HARDENING OR DOVRA_SANITIZE OR DOVRA_FUZZ OR MSVC)
    return()
  endif()
  if(MINGW)
    set(cppflags -D_FORTIFY_SOURCE=2)
    set(cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
    set(ldflags -fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  else()
    find_program(DOVRA_DPKG_BUILDFLAGS dpkg-buildflags)
    if(NOT DOVRA_DPKG_BUILDFLAGS)
      message(STATUS "dpkg-buildflags not found (Debian's dpkg-dev): built without hardening flags")
      return()
    endif()
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      # From the source folder, so that -ffile-prefix-map writes its paths as relative ones.
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              "${DOVRA_DPKG_BUILDFLAGS}" --get ${kind}
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
      string(TOLOWER ${kind} name)
      set(${name} ${flags})
    endforeach()
    # The build folder under one name, wherever it is: two builds of one source in two folders
    # give equal programs (gcc takes the last map that matches).
    list(APPEND cxxflags "-ffile-prefix-map=${CMAKE_BINARY_DIR}=./build")
    if(NOT cxxflags MATCHES "-fstack-clash-protection")
      list(APPEND cxxflags -fstack-clash-protection)
    endif()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$" AND NOT cxxflags MATCHES "-fcf-")
      list(APPEND cxxflags -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$" AND NOT cxxflags MATCHES "branch-")
      list(APPEND cxxflags -mbranch-protection=standard)
    endif()
  endif()
  string(REPLACE ";" " " shown "${cppflags};${cxxflags};${ldflags}")
  message(STATUS "Hardening: ${shown}")
  # FORTIFY needs the optimiser: without it, gcc warns and does nothing.
  list(TRANSFORM cppflags REPLACE "^(-D_FORTIFY_SOURCE=.*)$"
                                  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:\\1>")
  set(languages "$<COMPILE_LANGUAGE:C,CXX>")
  foreach(flag IN LISTS cppflags cxxflags)
    add_compile_options("$<${languages}:${flag}>")
  endforeach()
  add_link_options(${ldflags})
endfunction()

# The Windows programs' own resources and link: `rc`, their resource script, includes
# packaging/windows/dovra.manifest (the one manifest of both programs) and dovra/version.h; the
# linker writes a map of what went into the program beside it (<target>.map, listed in the
# global property DOVRA_LINK_MAPS), from which the zip's test learns every library linked in.
set(DOVRA_WINDOWS_MANIFEST_DIR "${PROJECT_SOURCE_DIR}/packaging/windows")
function(dovra_windows_program target rc)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE "${DOVRA_WINDOWS_MANIFEST_DIR}")
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS
               "${DOVRA_WINDOWS_MANIFEST_DIR}/dovra.manifest"
               "${CMAKE_BINARY_DIR}/base/include/dovra/version.h")
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  set_property(GLOBAL APPEND PROPERTY DOVRA_LINK_MAPS "${map}")
endfunction()
