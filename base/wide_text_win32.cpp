// SPDX-License-Identifier: MIT
// The conversions of dovra/wide_text.h through MultiByteToWideChar and WideCharToMultiByte.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "dovra/wide_text.h"

namespace dovra {

// Asks the system twice: the call without a buffer counts the UTF-16 units, the second fills a
// string of that size. Empty bytes, or bytes it cannot size, give an empty string.
std::wstring WideText(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), size);
  return wide;
}

// Sizes first and then converts, as WideText does. `lost` is cleared at once, so an empty text
// reports nothing lost.
std::string NarrowText(std::wstring_view wide, unsigned codePage, bool* lost) {
  if (lost != nullptr) *lost = false;
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // UTF-8 holds every character and takes neither the flag nor the question.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  // Null for UTF-8, since the system refuses the question there, and null when the caller does not
  // ask.
  BOOL* usedDefault = utf8 || lost == nullptr ? nullptr : &defaulted;
  const int size =
      WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, usedDefault);
  // The text was not empty, so no size means a failed conversion; `lost` tells this empty string
  // from that of an empty text.
  if (size <= 0) {
    if (lost != nullptr) *lost = true;
    return {};
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  if (lost != nullptr) *lost = defaulted != FALSE;
  return bytes;
}

}  // namespace dovra
