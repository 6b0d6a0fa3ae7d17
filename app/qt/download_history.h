// SPDX-License-Identifier: MIT
// The desktop program keeps every download's nights in the user's history, after the CSV is
// written and never in its way, and says whose history took them, so that a logger lent to
// someone else does not fill this person's history unseen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dovra/memory_image.h"
#include "dovra/store.h"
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

// What an import brought, as sleep periods: how many nights hold a recording that is new to
// the history (a nap or a recording of days is no night), how many recordings are new, and the
// download's newest night (or newest recording, where it holds no night).
struct NewNights {
  std::size_t nights = 0;
  std::size_t recordings = 0;
  std::optional<std::int64_t> newest;
};
NewNights NewNightsOf(Store& store, const ImportReport& report);

// Imports the CSV just written into the default store (DOVRA_STORE, or the data folder's).
KeptNights KeepInHistory(const Texts& texts, const std::filesystem::path& csv);
// The same for a memory that could not be written into its file: its nights, kept from it.
KeptNights KeepImageInHistory(const Texts& texts, const MemoryImage& image,
                              const std::string& fileName);
// Takes back just that import; the message of a failure, or empty.
std::string UndoKeptNights(const KeptNights& kept);
// What Undo says it removed, counted and worded as the line that said what was kept.
std::string UndoneLine(const Texts& texts, const KeptNights& kept);

}  // namespace dovra
