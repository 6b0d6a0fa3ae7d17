// SPDX-License-Identifier: MIT
// The import of a finished download into the history, and its undo.
#include "download_history.h"

#include "dovra/store.h"

namespace dovra {

KeptNights KeepInHistory(const Texts& texts, const std::filesystem::path& csv) {
  KeptNights kept;
  // Returns a copy of kept whose importId is still 0 and newestNight unset, so a failure offers no
  // Undo and the viewer gets the CSV itself.
  const auto fail = [&](const std::string& why) {
    kept.line = texts.Format(TextId::kHistoryNotKept, {why});
    kept.warning = true;
    return kept;
  };
  Result<std::filesystem::path> path = DefaultStorePath();
  if (!path) return fail(path.message());
  Result<Store> store = Store::Open(*path);
  if (!store) return fail(store.message());
  Result<ImportReport> report = store->ImportFile(csv);
  if (!report) return fail(report.message());
  kept.store = *path;
  // Set before the early return below, so a download that brought nothing new can still be shown
  // at its newest night.
  if (!report->items.empty()) kept.newestNight = report->items.back().id;
  if (report->importId == 0) return kept;  // it holds them all already
  kept.importId = report->importId;
  // Conflicting nights count as kept too: 2 new and 1 conflicting give "3".
  const std::string count = std::to_string(report->Count(ImportOutcome::kNew) +
                                           report->Count(ImportOutcome::kConflicting));
  // The import is already done here, so an unreadable or nameless person only selects the line
  // without a name.
  Result<std::optional<Person>> person = store->GetPerson();
  if (person && *person && !(*person)->name.empty()) {
    kept.line = texts.Format(TextId::kHistoryKeptOf, {count, (*person)->name});
  } else {
    kept.line = texts.Format(TextId::kHistoryKept, {count});
  }
  return kept;
}

std::string UndoKeptNights(const KeptNights& kept) {
  // Nothing was imported, so the store is not opened and the empty result reads as success.
  if (kept.importId == 0) return {};
  Result<Store> store = Store::Open(kept.store);
  if (!store) return store.message();
  const Status undone = store->UndoImport(kept.importId);
  return undone ? std::string() : undone.message();
}

}  // namespace dovra
