// SPDX-License-Identifier: MIT
// The Windows program's settings, kept between starts for each user in the registry
// (HKEY_CURRENT_USER\Software\DOVRA\DOVRA Reader), as the Linux program keeps them in its
// settings file: the folder that Save-As used last, and "check by reading twice".
#pragma once

#include <string>

namespace dovra::win32 {

// The folder of the file chosen last, or empty where none was kept.
std::wstring LastSaveFolder();
void KeepSaveFolder(const std::wstring& folder);

// Whether the memory is read twice and written only when both reads agree (off by default).
bool ChecksByReadingTwice();
void KeepCheckByReadingTwice(bool twice);

}  // namespace dovra::win32
