// SPDX-License-Identifier: MIT
// Who may do what with a file (POSIX): the owner, group and mode, the access list, the extended
// attributes and the file flags, handed from a file to the one that replaces it as
// cp --preserve=all hands them on, and the access a new file in a folder gets.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace dovra::access {

// Gives the new file `fd` everything of `oldPath` (whose stat is `old`) that decides who may
// read or change it; false when one of them cannot be set, so that a replace would change it.
bool TakeOver(int fd, const std::filesystem::path& oldPath, const struct stat& old);

// Gives the new file `fd`, made private, the access that any program's new file in `folder`
// gets: the folder's default access list where it has one, else 0666 less the umask.
bool GiveNewFileAccess(int fd, const std::filesystem::path& folder);

}  // namespace dovra::access
