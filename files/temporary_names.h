// SPDX-License-Identifier: MIT
// Our temporary names (POSIX): the name of each new file that a replace or a scratch file makes
// beside its target, and the sweep that removes the ones a killed run left behind.
#pragma once

#include <filesystem>

namespace dovra::temporary {

// A fresh name in `folder` for a new file of this process; a clash is unlikely, not impossible,
// so the file is made with O_EXCL and another name tried.
std::filesystem::path TemporaryName(const std::filesystem::path& folder);

// Removes this boot's temporary files in `folder` whose process is gone; once per folder and
// run. Files of other boots or other programs, and anything that is not a regular file, stay.
void RemoveStaleTemporaries(const std::filesystem::path& folder);

}  // namespace dovra::temporary
