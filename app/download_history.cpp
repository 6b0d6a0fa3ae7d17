// SPDX-License-Identifier: MIT
// The import of a finished download into the history, and its undo.
#include "dovra/download_history.h"

#include <algorithm>
#include <functional>

#include "dovra/night.h"
#include "dovra/replacing_file.h"
#include "dovra/store.h"
#include "dovra/store_location.h"

namespace dovra {

namespace {

using Importer = std::function<Result<ImportReport>(Store& store)>;

// What an import brought, as sleep periods: how many nights hold a recording that is new to
// the history (a nap or a recording of days is no night), how many recordings are new, and the
// download's newest night (or newest recording, where it holds no night).
struct NewNights {
  std::size_t nights = 0;
  std::size_t recordings = 0;
  std::optional<std::int64_t> newest;
};
NewNights NewNightsOf(Store& store, const ImportReport& report);
std::string KeptLine(const Texts& texts, Store& store, const ImportReport& report,
                     KeptNights& kept);

// The confirmation's line of a history on a server: which one took the nights (a file is the
// user's own and needs no naming).
std::string ServerLine(const Texts& texts, const std::filesystem::path& store) {
  if (KindOfStoreValue(PathText(store)) != StoreKind::kServer) return {};
  return "\n" + texts.Format(TextId::kHistoryOnServer, {StorePlaceText(store)});
}

// How to keep the CSV's nights later with dovra-cli, which reads DOVRA_STORE but not the
// desktop's setting: a setting's file is named with --store; a server's value is not repeated.
std::string ImportLaterLine(const Texts& texts, const std::filesystem::path& setting,
                            const std::filesystem::path& csv) {
  if (setting.empty() || StoreNamedByEnvironment()) {
    return texts.Format(TextId::kHistoryImportLater, {PathText(csv)});
  }
  if (KindOfStoreValue(PathText(setting)) == StoreKind::kServer) {
    return texts.Format(TextId::kHistoryImportLaterOnServer, {PathText(csv)});
  }
  return texts.Format(TextId::kHistoryImportLaterInto, {PathText(setting), PathText(csv)});
}

// `setting`: the desktop's setting of the history's place; `csv`: the file written, named in
// the failure's advice; empty where none was.
KeptNights KeepWith(const Texts& texts, const std::filesystem::path& setting,
                    const Importer& import, const std::filesystem::path& csv) {
  KeptNights kept;
  const auto fail = [&](const std::string& why) {
    kept.line = texts.Format(TextId::kHistoryNotKept, {why});
    if (!csv.empty()) kept.line += "\n" + ImportLaterLine(texts, setting, csv);
    kept.warning = true;
    return kept;
  };
  Result<std::filesystem::path> path = StorePathFor(setting);
  if (!path) return fail(path.message());
  Result<Store> store = Store::Open(*path);
  if (!store) return fail(store.message());
  Result<ImportReport> report = import(*store);
  if (!report) return fail(report.message());
  kept.store = *path;
  const std::string server = ServerLine(texts, *path);
  kept.line = KeptLine(texts, *store, *report, kept);
  if (!kept.line.empty()) kept.line += server;
  return kept;
}

// What the import changed, as the confirmation says it (filling in Undo's words and the
// night to show); empty where it brought nothing.
std::string KeptLine(const Texts& texts, Store& store, const ImportReport& report,
                     KeptNights& kept) {
  if (report.items.empty()) return {};
  const NewNights news = NewNightsOf(store, report);
  kept.newestNight = news.newest;
  if (report.importId == 0) return {};  // it holds them all already
  kept.importId = report.importId;
  const bool nights = news.nights > 0 || news.recordings == 0;
  const std::string count = std::to_string(nights ? news.nights : news.recordings);
  kept.count = count;
  kept.countsNights = nights;
  Result<std::optional<Person>> person = store.GetPerson();
  if (person && *person && !(*person)->name.empty()) {
    kept.person = (*person)->name;
    return texts.Format(nights ? TextId::kHistoryKeptOf : TextId::kHistoryKeptRecordingsOf,
                        {count, (*person)->name});
  }
  return texts.Format(nights ? TextId::kHistoryKept : TextId::kHistoryKeptRecordings, {count});
}

NewNights NewNightsOf(Store& store, const ImportReport& report) {
  NewNights news;
  std::vector<std::int64_t> brought, added;
  for (const ImportReport::Item& item : report.items) {
    brought.push_back(item.id);
    if (item.outcome == ImportOutcome::kNew || item.outcome == ImportOutcome::kConflicting) {
      added.push_back(item.id);
    }
  }
  news.recordings = added.size();
  if (!brought.empty()) news.newest = brought.back();
  Result<std::vector<PeriodEntry>> periods = store.Periods();
  if (!periods) return news;
  const auto holds = [](const PeriodEntry& p, const std::vector<std::int64_t>& ids) {
    return std::any_of(p.recordings.begin(), p.recordings.end(), [&](const NightEntry& e) {
      return std::find(ids.begin(), ids.end(), e.id) != ids.end();
    });
  };
  // Periods come in the order of their starts: the last night that the download holds is its
  // newest.
  for (const PeriodEntry& p : *periods) {
    if (!p.IsNight()) continue;
    if (holds(p, added)) ++news.nights;
    if (holds(p, brought)) news.newest = p.id;
  }
  return news;
}

}  // namespace

bool KeepsHistory() {
  return true;
}

KeptNights KeepInHistory(const Texts& texts, const std::filesystem::path& storeSetting,
                         const std::filesystem::path& csv) {
  return KeepWith(
      texts, storeSetting, [&csv](Store& store) { return store.ImportFile(csv); }, csv);
}

KeptNights KeepImageInHistory(const Texts& texts, const std::filesystem::path& storeSetting,
                              const MemoryImage& image, const std::string& fileName) {
  return KeepWith(
      texts, storeSetting,
      [&](Store& store) {
        const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
        return store.ImportNight(NightFromImage(image), bytes, ImportSource{fileName, "", ""});
      },
      {});
}

std::string UndoKeptNights(const KeptNights& kept) {
  if (kept.importId == 0) return {};
  Result<Store> store = Store::Open(kept.store);
  if (!store) return store.message();
  const Status undone = store->UndoImport(kept.importId);
  return undone ? std::string() : undone.message();
}

std::string UndoneLine(const Texts& texts, const KeptNights& kept) {
  if (kept.person.empty()) {
    return texts.Format(kept.countsNights ? TextId::kUndone : TextId::kUndoneRecordings,
                        {kept.count});
  }
  return texts.Format(kept.countsNights ? TextId::kUndoneOf : TextId::kUndoneRecordingsOf,
                      {kept.count, kept.person});
}

}  // namespace dovra
