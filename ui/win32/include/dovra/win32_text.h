// SPDX-License-Identifier: MIT
// Texts are UTF-8 inside the program. At the Win32 boundary they go to the ANSI interfaces in
// the system's ANSI code page: on a Japanese system (code page 932) the Japanese texts become
// Shift_JIS, as the program has always shown them. A text that the code page cannot hold (the
// Japanese device message on a Western system) goes through the wide interface instead, so
// the user never sees it garbled.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace dovra::win32 {

// UTF-8 to UTF-16; bytes that are not UTF-8 are taken as ANSI bytes as they stand.
std::wstring WideFromUtf8(std::string_view text);
// The text in the ANSI code page, or none when that code page lacks one of its characters.
std::optional<std::string> AnsiFromUtf8(std::string_view text);

// MessageBoxA, or MessageBoxW for a text the ANSI code page cannot hold.
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
// SetDlgItemTextA, likewise.
void SetItemText(HWND dialog, int id, const std::string& text);

}  // namespace dovra::win32
