// SPDX-License-Identifier: MIT
// The import: each recording of the input is new, known, grows a stored one to the union of
// both, or is kept beside a stored one it disagrees with; all of an input in one transaction.
#include <algorithm>

#include "dovra/night_summary.h"
#include "dovra/replacing_file.h"
#include "dovra/store.h"
#include "sha256.h"
#include "sql_db.h"
#include "store_platform.h"
#include "store_rows.h"
#include "store_schema.h"

namespace dovra {

namespace fs = std::filesystem;
using store_rows::FromSeconds;
using store_rows::ToSeconds;

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// What identifies a recording without clock times: its logger's model, interval and records.
Result<std::vector<std::uint8_t>> ContentHash(const std::string& model, const Recording& r,
                                              const std::vector<std::uint8_t>& records) {
  std::vector<std::uint8_t> head(model.begin(), model.end());
  head.push_back(0);
  head.push_back(static_cast<std::uint8_t>(r.intervalSeconds.value_or(0)));
  return sha256::Of(head, records);
}

// A recording with clock times on the store's time line: [start, end) in whole intervals.
struct Span {
  std::int64_t start = 0, end = 0, interval = 0;
};

Span SpanOf(const Recording& r) {
  const std::int64_t start = ToSeconds(*r.Start());
  return {start, start + *r.Duration(), *r.intervalSeconds};
}

enum class Relation { kApart, kSame, kDiffers };

// Two copies are one recording when they lie on one grid of one interval and agree on every
// record of their overlap, which holds at least kSameRecordingOverlap records (or the whole
// shorter copy). Any other overlap in time is a disagreement.
Relation Compare(const std::string& storedModel, const Recording& stored, const std::string& model,
                 const Recording& copy) {
  const Span s = SpanOf(stored), c = SpanOf(copy);
  if (s.start >= c.end || c.start >= s.end) return Relation::kApart;
  if (storedModel != model || s.interval != c.interval || (c.start - s.start) % s.interval != 0) {
    return Relation::kDiffers;
  }
  const std::int64_t from = std::max(s.start, c.start), to = std::min(s.end, c.end);
  const auto overlap = static_cast<std::size_t>((to - from) / s.interval);
  const auto sFirst = static_cast<std::size_t>((from - s.start) / s.interval);
  const auto cFirst = static_cast<std::size_t>((from - c.start) / s.interval);
  if (!std::equal(stored.records.begin() + static_cast<std::ptrdiff_t>(sFirst),
                  stored.records.begin() + static_cast<std::ptrdiff_t>(sFirst + overlap),
                  copy.records.begin() + static_cast<std::ptrdiff_t>(cFirst))) {
    return Relation::kDiffers;
  }
  const std::size_t needed =
      std::min({kSameRecordingOverlap, stored.records.size(), copy.records.size()});
  return overlap >= needed ? Relation::kSame : Relation::kDiffers;
}

// The union of two copies of one recording: every record of both on their common grid. The
// copy that reaches further at the end gives the last record's time and whether it was closed.
Recording UnionOf(const Recording& a, const Recording& b) {
  const Span sa = SpanOf(a), sb = SpanOf(b);
  const std::int64_t start = std::min(sa.start, sb.start), end = std::max(sa.end, sb.end);
  Recording u;
  u.intervalSeconds = a.intervalSeconds;
  u.records.resize(static_cast<std::size_t>((end - start) / sa.interval));
  for (const auto& [r, s] : {std::pair{&b, sb}, std::pair{&a, sa}}) {
    std::copy(r->records.begin(), r->records.end(),
              u.records.begin() + (s.start - start) / sa.interval);
  }
  const Recording& last = sb.end > sa.end || (sb.end == sa.end && b.closed) ? b : a;
  u.closed = last.closed;
  u.lastRecordStamp = last.lastRecordStamp;
  u.lastRecordTime = last.lastRecordTime;
  return u;
}

// Where copies without clock times fit: the offsets at which `b`'s first record lies from
// `a`'s (negative: before it) such that the head of one equals the tail of the other, or the
// shorter lies inside the longer, over at least `needed` records. One Z-array each way makes it
// linear in the records, however long the night.
std::vector<std::ptrdiff_t> FittingOffsets(const std::vector<std::uint8_t>& a,
                                           const std::vector<std::uint8_t>& b, std::size_t needed) {
  // A record is its two stored bytes; the separator is no record.
  const auto symbols = [](const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = std::uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1];
    }
    return out;
  };
  const std::vector<std::uint32_t> sa = symbols(a), sb = symbols(b);
  // Offsets (from `first`'s start) at which `second` starts inside `first` and agrees with it to
  // the end of one of them.
  const auto inside = [&](const std::vector<std::uint32_t>& first,
                          const std::vector<std::uint32_t>& second, std::size_t from) {
    std::vector<std::uint32_t> s = second;
    s.push_back(0x10000);
    s.insert(s.end(), first.begin(), first.end());
    std::vector<std::size_t> z(s.size(), 0);
    for (std::size_t i = 1, l = 0, r = 0; i < s.size(); ++i) {
      if (i < r) z[i] = std::min(r - i, z[i - l]);
      while (i + z[i] < s.size() && s[z[i]] == s[i + z[i]]) ++z[i];
      if (i + z[i] > r) l = i, r = i + z[i];
    }
    std::vector<std::size_t> fits;
    for (std::size_t d = from; d < first.size(); ++d) {
      const std::size_t overlap = std::min(first.size() - d, second.size());
      if (overlap >= needed && z[second.size() + 1 + d] >= overlap) fits.push_back(d);
    }
    return fits;
  };
  std::vector<std::ptrdiff_t> offsets;
  for (std::size_t d : inside(sa, sb, 0)) offsets.push_back(static_cast<std::ptrdiff_t>(d));
  for (std::size_t e : inside(sb, sa, 1)) offsets.push_back(-static_cast<std::ptrdiff_t>(e));
  return offsets;
}

// A stored copy without clock times that fits the new copy at one offset: where its first
// record lies from the new copy's first.
struct Fit {
  std::int64_t id = 0;
  Recording stored;
  std::ptrdiff_t at = 0;
};

// The union of a copy without clock times and the stored copies that fit it, each at its
// place; a stored copy that would disagree with one before it over their own overlap is left
// out of `fits`. The copy that reaches furthest gives whether it was closed and its last
// stamp.
Recording UnionWithoutClock(const Recording& copy, std::vector<Fit>& fits) {
  std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(copy.records.size());
  for (const Fit& f : fits) {
    lo = std::min(lo, f.at);
    hi = std::max(hi, f.at + static_cast<std::ptrdiff_t>(f.stored.records.size()));
  }
  std::vector<std::optional<NightRecord>> slots(static_cast<std::size_t>(hi - lo));
  const auto place = [&](const Recording& r, std::ptrdiff_t at, bool check) {
    const auto first = static_cast<std::size_t>(at - lo);
    if (check) {
      for (std::size_t i = 0; i < r.records.size(); ++i) {
        if (slots[first + i] && !(*slots[first + i] == r.records[i])) return false;
      }
    }
    for (std::size_t i = 0; i < r.records.size(); ++i) slots[first + i] = r.records[i];
    return true;
  };
  place(copy, 0, false);
  std::erase_if(fits, [&](const Fit& f) { return !place(f.stored, f.at, true); });
  Recording u;
  u.intervalSeconds = copy.intervalSeconds;
  for (const std::optional<NightRecord>& slot : slots) {
    if (slot) u.records.push_back(*slot);  // only a left-out copy's place at an end is empty
  }
  const Recording* last = &copy;
  std::ptrdiff_t lastEnd = static_cast<std::ptrdiff_t>(copy.records.size());
  for (const Fit& f : fits) {
    const std::ptrdiff_t fEnd = f.at + static_cast<std::ptrdiff_t>(f.stored.records.size());
    if (fEnd > lastEnd || (fEnd == lastEnd && f.stored.closed && !last->closed)) {
      last = &f.stored;
      lastEnd = fEnd;
    }
  }
  u.closed = last->closed;
  u.lastRecordStamp = last->lastRecordStamp;
  u.lastRecordTime = last->lastRecordTime;
  return u;
}

class Importer {
 public:
  Importer(sql::Database& db, std::int64_t importId, std::int64_t person)
      : db_(db), importId_(importId), person_(person) {}

  Status Prepare() {
    const std::string columns = store_schema::kRecordingColumns;
    const std::string prior = store_schema::kPriorColumns;
    for (auto [st, text] :
         std::initializer_list<std::pair<std::optional<sql::Statement>*, std::string>>{
             {&insert_,
              "INSERT INTO recordings (" + columns +
                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
                  "RETURNING id"},
             {&update_,
              "UPDATE recordings SET start = ?3, \"end\" = ?4, night = ?5, record_count = ?6, "
              "closed = ?7, last_stamp = ?8, content_hash = ?9, figures_version = ?12, "
              "figures = ?13, records = ?14 WHERE id = ?16 AND person_id = ?15"},
             {&overlapping_,
              "SELECT id, model, interval_s, closed, last_stamp, records FROM "
              "recordings WHERE person_id = ?3 AND start < ?1 AND \"end\" > ?2 ORDER BY id"},
             {&noClock_,
              "SELECT id, interval_s, closed, last_stamp, records FROM recordings "
              "WHERE person_id = ?3 AND start IS NULL AND model = ?1 AND "
              "interval_s IS NOT DISTINCT FROM ?2 "
              "ORDER BY id"},
             {&byContent_,
              "SELECT id FROM recordings WHERE person_id = ?2 AND start IS NULL AND "
              "content_hash = ?1 LIMIT 1"},
             {&keepPrior_, "INSERT INTO prior (import_id, id, " + prior + ") SELECT ?1, id, " +
                               columns + " FROM recordings WHERE id = ?2 ON CONFLICT DO NOTHING"},
             {&source_,
              "INSERT INTO recording_sources (recording_id, import_id) "
              "VALUES (?1, ?2) ON CONFLICT DO NOTHING"},
             {&remove_, "DELETE FROM recordings WHERE id = ?1"},
             {&moveRefs_, "UPDATE recordings SET conflicts_with = ?1 WHERE conflicts_with = ?2"},
             {&moveSources_,
              "INSERT INTO recording_sources (recording_id, import_id) "
              "SELECT ?1, import_id FROM recording_sources WHERE recording_id = ?2 "
              "ON CONFLICT DO NOTHING"}}) {
      Result<sql::Statement> prepared = db_.Prepare(text);
      if (!prepared) return prepared.error();
      st->emplace(std::move(*prepared));
    }
    return {};
  }

  Result<ImportReport::Item> Import(const std::string& model, const Recording& copy) {
    if (!copy.HasClockTimes()) return ImportWithoutClock(model, copy);
    const Span c = SpanOf(copy);
    overlapping_->Bind(1, c.end).Bind(2, c.start).Bind(3, person_);
    std::vector<std::pair<std::int64_t, Recording>> same;
    std::optional<std::int64_t> differs;
    while (true) {
      Result<bool> row = overlapping_->Step();
      if (!row) {
        overlapping_->Reset();
        return row.error();
      }
      if (!*row) break;
      Result<Recording> stored = store_rows::RecordingFromColumns(db_, *overlapping_, 2);
      if (!stored) {
        overlapping_->Reset();
        return stored.error();
      }
      const Relation relation = Compare(overlapping_->Text(1), *stored, model, copy);
      if (relation == Relation::kSame) {
        same.emplace_back(overlapping_->Int(0), std::move(*stored));
      } else if (relation == Relation::kDiffers && !differs) {
        differs = overlapping_->Int(0);
      }
    }
    overlapping_->Reset();
    if (same.empty()) {
      Result<std::int64_t> id = Insert(model, copy, differs);
      if (!id) return id.error();
      return ImportReport::Item{differs ? ImportOutcome::kConflicting : ImportOutcome::kNew, *id,
                                true};
    }
    // One recording stored in pieces that this copy joins becomes one again.
    Recording merged = same.front().second;
    for (std::size_t i = 1; i < same.size(); ++i) merged = UnionOf(merged, same[i].second);
    merged = UnionOf(merged, copy);
    return Grow(model, same, merged, true);
  }

 private:
  // The stored pieces (the first keeps its id) become `merged`, or it was all known.
  Result<ImportReport::Item> Grow(const std::string& model,
                                  const std::vector<std::pair<std::int64_t, Recording>>& same,
                                  const Recording& merged, bool clock) {
    const std::int64_t id = same.front().first;
    if (same.size() == 1 && merged.records.size() == same.front().second.records.size() &&
        merged.closed == same.front().second.closed) {
      return ImportReport::Item{ImportOutcome::kKnown, id, clock};
    }
    for (const auto& [pieceId, piece] : same) {
      if (Status kept = Run(*keepPrior_, importId_, pieceId); !kept) return kept.error();
    }
    for (std::size_t i = 1; i < same.size(); ++i) {
      const std::int64_t piece = same[i].first;
      if (Status moved = Run(*moveSources_, id, piece); !moved) return moved.error();
      if (Status moved = Run(*moveRefs_, id, piece); !moved) return moved.error();
      remove_->Bind(1, piece);
      if (Status removed = remove_->Run(); !removed) return removed.error();
    }
    if (Status bound = BindRow(*update_, model, merged, std::nullopt); !bound) return bound.error();
    update_->Bind(16, id);
    if (Status updated = update_->Run(); !updated) return updated.error();
    if (Status linked = Run(*source_, id, importId_); !linked) return linked.error();
    return ImportReport::Item{ImportOutcome::kExtended, id, clock};
  }

  static Status Run(sql::Statement& st, std::int64_t first, std::int64_t second) {
    st.Bind(1, first).Bind(2, second);
    return st.Run();
  }

  // Without clock times a copy is known by its content: an equal one, or stored copies whose
  // head or tail it continues (a ring that cut the head, an open recording that grew) at
  // exactly one offset. A copy that fits one at several offsets (a flat run) is kept as new.
  Result<ImportReport::Item> ImportWithoutClock(const std::string& model, const Recording& copy) {
    const std::vector<std::uint8_t> records = store_schema::EncodeRecords(copy.records);
    Result<std::vector<std::uint8_t>> content = ContentHash(model, copy, records);
    if (!content) return content.error();
    byContent_->Bind(1, *content).Bind(2, person_);
    Result<bool> row = byContent_->Step();
    const std::optional<std::int64_t> known =
        row && *row ? std::optional<std::int64_t>(byContent_->Int(0)) : std::nullopt;
    byContent_->Reset();
    if (!row) return row.error();
    if (known) return ImportReport::Item{ImportOutcome::kKnown, *known, false};
    std::vector<Fit> fits;
    noClock_->Bind(1, model).Bind(3, person_);
    noClock_->Bind(2, copy.intervalSeconds ? std::optional<std::int64_t>(*copy.intervalSeconds)
                                           : std::nullopt);
    while (true) {
      row = noClock_->Step();
      if (!row || !*row) break;
      Result<Recording> stored = store_rows::RecordingFromColumns(db_, *noClock_, 1);
      if (!stored) {
        noClock_->Reset();
        return stored.error();
      }
      const std::size_t needed =
          std::min({kSameRecordingOverlap, stored->records.size(), copy.records.size()});
      const std::vector<std::ptrdiff_t> at =
          FittingOffsets(store_schema::EncodeRecords(stored->records), records, needed);
      if (at.size() == 1) fits.push_back({noClock_->Int(0), std::move(*stored), -at.front()});
    }
    noClock_->Reset();
    if (!row) return row.error();
    if (!fits.empty()) {
      const Recording merged = UnionWithoutClock(copy, fits);
      std::vector<std::pair<std::int64_t, Recording>> same;
      for (Fit& f : fits) same.emplace_back(f.id, std::move(f.stored));
      return Grow(model, same, merged, false);
    }
    Result<std::int64_t> id = Insert(model, copy, std::nullopt);
    if (!id) return id.error();
    return ImportReport::Item{ImportOutcome::kNew, *id, false};
  }

  // Parameters 1-15: the columns in kRecordingColumns' order.
  Status BindRow(sql::Statement& st, const std::string& model, const Recording& r,
                 std::optional<std::int64_t> conflictsWith) {
    const std::vector<std::uint8_t> records = store_schema::EncodeRecords(r.records);
    st.Bind(1, model);
    st.Bind(2, r.intervalSeconds ? std::optional<std::int64_t>(*r.intervalSeconds) : std::nullopt);
    if (r.HasClockTimes()) {
      const Span s = SpanOf(r);
      st.Bind(3, s.start).Bind(4, s.end).Bind(5, FormatIsoDate(NightDateOf(*r.Start())));
    }
    st.Bind(6, static_cast<std::int64_t>(r.records.size()));
    st.Bind(7, std::int64_t{r.closed ? 1 : 0});
    if (r.lastRecordStamp) {
      const TimeStamp& t = *r.lastRecordStamp;
      const std::uint8_t stamp[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
      st.Bind(8, std::span<const std::uint8_t>(stamp));
    }
    Result<std::vector<std::uint8_t>> content = ContentHash(model, r, records);
    if (!content) return content.error();
    st.Bind(9, *content);
    st.Bind(10, conflictsWith);
    st.Bind(11, importId_);
    st.Bind(12, std::int64_t{kSummaryMethodVersion});
    st.Bind(13, store_rows::FiguresOf(r));
    st.Bind(14, records);
    st.Bind(15, person_);
    return {};
  }

  Result<std::int64_t> Insert(const std::string& model, const Recording& r,
                              std::optional<std::int64_t> conflictsWith) {
    if (Status bound = BindRow(*insert_, model, r, conflictsWith); !bound) return bound.error();
    Result<bool> row = insert_->Step();
    const std::int64_t id = row && *row ? insert_->Int(0) : 0;
    insert_->Reset();
    if (!row) return row.error();
    if (Status linked = Run(*source_, id, importId_); !linked) return linked.error();
    return id;
  }

  sql::Database& db_;
  std::int64_t importId_;
  std::int64_t person_;  // whose nights: a copy is compared with theirs only
  std::optional<sql::Statement> insert_, update_, overlapping_, noClock_, byContent_, keepPrior_,
      source_, remove_, moveRefs_, moveSources_;
};

}  // namespace

Result<ImportReport> Store::ImportFile(const fs::path& file, std::optional<std::int64_t> person) {
  std::string bytes;
  Result<dovra::Night> night = ReadNight(file, &bytes);
  if (!night) return night.error();
  return ImportNight(
      *night, bytes,
      {PathText(file.filename()), store_platform::LocalTimeOfChange(file), {}, person});
}

Result<ImportReport> Store::ImportNight(const dovra::Night& night, std::string_view bytes,
                                        ImportSource source) {
  if (source.sha256.empty()) {
    Result<std::vector<std::uint8_t>> digest =
        sha256::Of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!digest) return digest.error();
    source.sha256 = Hex(*digest);
  }
  if (source.downloadTime.empty()) source.downloadTime = store_platform::LocalTimeNow();
  if (Status writable = Writable(); !writable) return writable.error();
  // Two desktops that import one person's nights at once: the server may end one of them (a
  // serialization failure, a deadlock it broke), which then starts again from the beginning.
  for (int attempt = 1;; ++attempt) {
    Result<ImportReport> report = ImportOnce(night, source);
    if (report || !db_->Backend().LastFailureMayPassAgain()) return report;
    if (attempt == kImportAttempts) {
      return Error{report.message() + " (given up after " + std::to_string(kImportAttempts) +
                   " tries)"};
    }
  }
}

Result<ImportReport> Store::ImportOnce(const dovra::Night& night, const ImportSource& source) {
  Result<sql::Transaction> tx = sql::Transaction::Begin(*db_);
  if (!tx) return tx.error();
  Result<std::int64_t> person = PersonOrChosen(source.person);
  if (!person) return person.error();
  // From here to the commit no other import of theirs runs: what the identity rules compare
  // with is what they change.
  if (Status held = db_->Backend().HoldPerson(*person); !held) return held.error();
  Result<sql::Statement> add = db_->Prepare(
      "INSERT INTO imports (file_name, file_sha256, download_time, imported_at) "
      "VALUES (?1, ?2, ?3, ?4) RETURNING id");
  if (!add) return add.error();
  add->Bind(1, source.fileName)
      .Bind(2, source.sha256)
      .Bind(3, source.downloadTime)
      .Bind(4, store_platform::LocalTimeNow());
  Result<bool> added = add->Step();
  ImportReport report;
  report.importId = added && *added ? add->Int(0) : 0;
  add->Reset();
  if (!added) return added.error();
  report.person = *person;
  Importer importer(*db_, report.importId, *person);
  if (Status prepared = importer.Prepare(); !prepared) return prepared.error();
  for (const Recording& recording : night.recordings) {
    if (recording.records.empty()) continue;
    Result<ImportReport::Item> item = importer.Import(night.model, recording);
    if (!item) return item.error();
    report.items.push_back(*item);
  }
  if (report.Count(ImportOutcome::kKnown) == report.items.size()) {
    report.importId = 0;  // nothing changed: the transaction rolls back, not even the import
    return report;        // is written down
  }
  if (Status done = tx->Commit(); !done) return done.error();
  return report;
}

}  // namespace dovra
