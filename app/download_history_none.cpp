// SPDX-License-Identifier: MIT
// A build without the history (a Windows tree made without Debian's SQLite sources): downloads
// are files only, and the confirmation says nothing of a history.
#include "dovra/download_history.h"

namespace dovra {

bool KeepsHistory() {
  return false;
}

KeptNights KeepInHistory(const Texts& /*texts*/, const std::filesystem::path& /*storeSetting*/,
                         const std::filesystem::path& /*csv*/) {
  return {};
}

KeptNights KeepImageInHistory(const Texts& /*texts*/, const std::filesystem::path& /*storeSetting*/,
                              const MemoryImage& /*image*/, const std::string& /*fileName*/) {
  return {};
}

std::string UndoKeptNights(const KeptNights& /*kept*/) {
  return {};
}

std::string UndoneLine(const Texts& /*texts*/, const KeptNights& /*kept*/) {
  return {};
}

}  // namespace dovra
