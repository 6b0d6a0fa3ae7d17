// SPDX-License-Identifier: MIT
// The settings as values under one registry key of the user's; one that cannot be read is not
// set, and one that cannot be kept is left as it was (a setting is never worth a message).
#include "win32_settings.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>

namespace dovra::win32 {
namespace {

constexpr const wchar_t* kKey = L"Software\\DOVRA\\DOVRA Reader";
constexpr const wchar_t* kFolderValue = L"SaveAsFolder";
constexpr const wchar_t* kCheckTwiceValue = L"CheckByReadingTwice";

void KeepValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

}  // namespace

std::wstring LastSaveFolder() {
  std::array<wchar_t, 32768> folder{};
  DWORD size = static_cast<DWORD>((folder.size() - 1) * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, kFolderValue, RRF_RT_REG_SZ, nullptr, folder.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return folder.data();
}

void KeepSaveFolder(const std::wstring& folder) {
  KeepValue(kFolderValue, REG_SZ, folder.c_str(),
            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

bool ChecksByReadingTwice() {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, kCheckTwiceValue, RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  return value != 0;
}

void KeepCheckByReadingTwice(bool twice) {
  const DWORD value = twice ? 1 : 0;
  KeepValue(kCheckTwiceValue, REG_DWORD, &value, sizeof value);
}

}  // namespace dovra::win32
