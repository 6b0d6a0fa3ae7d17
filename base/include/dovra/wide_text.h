// SPDX-License-Identifier: MIT
// Text between the Windows interfaces' UTF-16 and the bytes of a code page (UTF-8 inside the
// program, the ANSI code page for what a dialog or the command line gave). Windows build only.
#pragma once

#include <string>
#include <string_view>

namespace dovra {

// The code pages' numbers as the system gives them (CP_UTF8, CP_ACP).
inline constexpr unsigned kUtf8CodePage = 65001;
inline constexpr unsigned kAnsiCodePage = 0;

// Bytes in `codePage` as UTF-16.
std::wstring WideText(std::string_view bytes, unsigned codePage = kUtf8CodePage);

// UTF-16 as bytes in `codePage`. A character that a code page other than UTF-8 lacks becomes
// its default character ('?'), never a look-alike that would name another file; `lost`, where
// given, says whether any did (or whether the text could not be converted at all).
std::string NarrowText(std::wstring_view wide, unsigned codePage = kUtf8CodePage,
                       bool* lost = nullptr);

}  // namespace dovra
