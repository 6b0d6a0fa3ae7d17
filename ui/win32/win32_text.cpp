// SPDX-License-Identifier: MIT
// UTF-8 to the ANSI code page at the Win32 boundary, with the wide calls as the fallback.
#include "dovra/win32_text.h"

namespace dovra::win32 {
namespace {

std::wstring Widen(UINT codePage, DWORD flags, std::string_view text, bool& ok) {
  ok = true;
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) {
    ok = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                      size);
  return wide;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  bool ok = false;
  std::wstring wide = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, text, ok);
  if (!ok) wide = Widen(CP_ACP, 0, text, ok);
  return wide;
}

std::optional<std::string> AnsiFromUtf8(std::string_view text) {
  const std::wstring wide = WideFromUtf8(text);
  if (wide.empty()) return std::string();
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                       static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      ansi.data(), size, nullptr, nullptr);
  return ansi;
}

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  const std::optional<std::string> ansiText = AnsiFromUtf8(text);
  const std::optional<std::string> ansiCaption = AnsiFromUtf8(caption);
  if (ansiText && ansiCaption) {
    return MessageBoxA(owner, ansiText->c_str(), ansiCaption->c_str(), type);
  }
  return MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), type);
}

void SetItemText(HWND dialog, int id, const std::string& text) {
  if (const std::optional<std::string> ansi = AnsiFromUtf8(text)) {
    SetDlgItemTextA(dialog, id, ansi->c_str());
  } else {
    SetDlgItemTextW(dialog, id, WideFromUtf8(text).c_str());
  }
}

}  // namespace dovra::win32
