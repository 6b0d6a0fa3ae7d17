// SPDX-License-Identifier: MIT
// The desktop's setting of where the history is kept (a file path or a PostgreSQL server's
// value), one for both desktop programs, in the user's Qt settings. Only the programs read it;
// they pass the value down to the code that opens the history.
#pragma once

#include <filesystem>

namespace dovra {

// The value kept, or empty where none is (the default file).
std::filesystem::path HistoryStoreSetting();
// Keeps `value`; an empty value forgets the setting (the default file again).
void SetHistoryStoreSetting(const std::filesystem::path& value);

}  // namespace dovra
