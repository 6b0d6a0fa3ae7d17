// SPDX-License-Identifier: MIT
// The desktop programs (Qt and Win32) keep every download's nights in the user's history, after
// the CSV is written and never in its way, and say whose history took them, so that a logger
// lent to someone else does not fill this person's history unseen. A build without the history
// keeps nothing and says nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dovra/memory_image.h"
#include "dovra/texts.h"

namespace dovra {

struct KeptNights {
  std::string line;           // for the confirmation; empty when nothing changed
  bool warning = false;       // the history could not take them
  std::int64_t importId = 0;  // what Undo takes back; 0: nothing
  std::filesystem::path store;
  // What "Show the Night" shows: the download's newest night (by its period's number), or its
  // newest recording where it holds no night.
  std::optional<std::int64_t> newestNight;
  std::string count;         // the line's "N new nights" (or recordings), for Undo's words
  bool countsNights = true;  // the line counted nights, not recordings
  std::string person;        // whose history, or empty
};

// Whether this build keeps a history at all (a Windows build without SQLite does not).
bool KeepsHistory();

// Imports the CSV just written into the user's store (StorePathFor: DOVRA_STORE, else
// `storeSetting`, the desktop's setting, else the data folder's file), as the nights of the
// person chosen last. Where the history cannot take them, the line says why and how to import
// the CSV later; a history on a server is named on a line of its own.
KeptNights KeepInHistory(const Texts& texts, const std::filesystem::path& storeSetting,
                         const std::filesystem::path& csv);
// The same for a memory that could not be written into its file: its nights, kept from it.
KeptNights KeepImageInHistory(const Texts& texts, const std::filesystem::path& storeSetting,
                              const MemoryImage& image, const std::string& fileName);
// Takes back just that import; the message of a failure, or empty.
std::string UndoKeptNights(const KeptNights& kept);
// What Undo says it removed, counted and worded as the line that said what was kept.
std::string UndoneLine(const Texts& texts, const KeptNights& kept);

}  // namespace dovra
