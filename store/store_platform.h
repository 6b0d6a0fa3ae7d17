// SPDX-License-Identifier: MIT
// What the store needs of the platform: where the user's data lives, a folder and a file that
// only the user may read (and a refusal of ones that others may change), and local times as
// text. One file per platform implements it.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "dovra/result.h"

namespace dovra::store_platform {

// The store that DOVRA_STORE names, where it is set and not empty.
std::optional<std::filesystem::path> StoreFromEnvironment();
// The folder for the program's data: $XDG_DATA_HOME/dovra-reader, ~/.local/share/dovra-reader;
// on Windows %LOCALAPPDATA%\DOVRA Reader.
Result<std::filesystem::path> DataFolder();
// Creates what is missing of `folder`, the last part for the user alone; an existing folder is
// left as it is.
Status MakePrivateFolder(const std::filesystem::path& folder);
// Creates `file` empty for the user alone unless it exists (then it is left as it is).
Status MakePrivateFile(const std::filesystem::path& file);
// Refuses a store that is not the user's alone (POSIX; on Windows the profile's access lists
// keep it the user's, and this refuses nothing): a file owned by another user or writable by
// group or others, or a folder that others may write in without the sticky bit (they could put
// another file under the store's name). The message names the owner and the mode. A missing
// file is fine; its folder, where it exists, is still looked at.
Status CheckPrivateStore(const std::filesystem::path& file);
// SQLite's -wal and -shm beside `file` for the user alone (POSIX: 0600, whatever the umask): SQLite
// gives them the file's own mode when it opens them, so this comes after that and before
// anything is written into them. Ours that are wider are narrowed; missing ones are left so.
void NarrowCompanions(const std::filesystem::path& file);
// Whether this process may change `file` and make files in its folder.
bool CanWrite(const std::filesystem::path& file);
// "2025-03-15T07:02:11", the computer's local time now, or of the file's last change.
std::string LocalTimeNow();
std::string LocalTimeOfChange(const std::filesystem::path& file);

// The text of those two from the local calendar time that each platform reads its own way.
inline std::string IsoLocalText(const std::tm& local) {
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace dovra::store_platform
