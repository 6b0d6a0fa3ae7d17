// SPDX-License-Identifier: MIT
// The timeline CSV and OSCAR's oximetry files, each written whole through a ReplacingFile.
#include "dovra/night_export.h"

#include <cstdio>
#include <set>
#include <system_error>

#include "dovra/night_summary.h"

namespace dovra {

using namespace std::chrono;

namespace {

// A kind without a case of its own gets the empty text. TimelineCsv asks only for records other
// than samples, so a new kind needs a case here or its rows show no reason for the missing values.
std::string_view TimelineStatus(RecordKind kind) {
  switch (kind) {
    case RecordKind::kNotCalculated:
      return "not calculated";
    case RecordKind::kFingerOff:
      return "finger off";
    case RecordKind::kProbeDisconnected:
      return "probe disconnected";
    case RecordKind::kSample:
      break;
  }
  return {};
}

// Broken-down local time, worked out again only when the day changes: the exports turn every
// record (OSCAR: every second) of a night into a clock time.
class ClockFields {
 public:
  // Must run before any getter is read. Rounding down to midnight keeps the rest between 0 and
  // 86399, also for dates before 1970.
  void Set(ClockTime time) {
    const local_days today = floor<days>(time);
    // day_ starts out as 1970-01-01, so without known_ a first time on that very day would look
    // unchanged and leave date_ unfilled.
    if (today != day_ || !known_) {
      day_ = today;
      date_ = year_month_day{today};
      known_ = true;
    }
    // The getters split this count: 23:05:09 is 83109, which gives 83109 / 3600 = 23, 83109 / 60 %
    // 60 = 5 and 83109 % 60 = 9.
    seconds_ = static_cast<int>((time - today).count());
  }
  int Year() const { return static_cast<int>(date_.year()); }
  int Month() const { return static_cast<int>(static_cast<unsigned>(date_.month())); }
  int Day() const { return static_cast<int>(static_cast<unsigned>(date_.day())); }
  int Hour() const { return seconds_ / 3600; }
  int Minute() const { return seconds_ / 60 % 60; }
  int Second() const { return seconds_ % 60; }

 private:
  bool known_ = false;
  local_days day_{};
  year_month_day date_{};
  int seconds_ = 0;
};

// Holds for 0 to 99 only: at 100 the first character would run past '9'.
void PutTwo(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

void PutIso(std::string& out, const ClockFields& t) {
  PutTwo(out, t.Year() / 100);  // four digits for any year a recording can have
  PutTwo(out, t.Year() % 100);
  out += '-';
  PutTwo(out, t.Month());
  out += '-';
  PutTwo(out, t.Day());
  out += 'T';
  PutTwo(out, t.Hour());
  out += ':';
  PutTwo(out, t.Minute());
  out += ':';
  PutTwo(out, t.Second());
}

// A record's values and a recording's number, in decimal.
void PutNumber(std::string& out, unsigned value) {
  // Ten digits are enough for the largest 32-bit value, 4294967295. They are found lowest first
  // and so copied out backwards; the do loop lets 0 come out as one digit.
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

}  // namespace

// Gives, for example, dovra-20240131-230509. Two recordings that start in the same second share a
// stem, which is why the planners pass it through UniqueName.
std::string FileStem(ClockTime start) {
  ClockFields t;
  t.Set(start);
  char text[40];
  std::snprintf(text, sizeof text, "dovra-%04d%02d%02d-%02d%02d%02d", t.Year(), t.Month(), t.Day(),
                t.Hour(), t.Minute(), t.Second());
  return text;
}

// The insert both tests a name and claims it, so `used` has to be the same set for a whole plan. A
// stem met three times gives x.dat, x-2.dat and x-3.dat. Files already on disk play no part here;
// MayReplace looks for those.
std::string UniqueName(std::set<std::string>& used, const std::string& stem,
                       const std::string& extension) {
  std::string name = stem + extension;
  for (int n = 2; !used.insert(name).second; ++n) {
    name = stem + "-" + std::to_string(n) + extension;
  }
  return name;
}

std::string RecordingName(const Recording& recording) {
  return "recording " + std::to_string(recording.index);
}

std::string TimelineCsv(const Night& night) {
  std::string out = "recording,time,spo2,pulse,status\r\n";
  std::size_t records = 0;
  for (const Recording& r : night.recordings) records += r.records.size();
  // With a one-digit recording number the longest row is a "probe disconnected" one: 2 bytes of
  // number and comma, 20 of time and comma, 2 commas, 18 of status and 2 of line end make 44.
  // Longer rows still fit, as the string grows.
  out.reserve(out.size() + records * 44);
  ClockFields t;
  for (const Recording& r : night.recordings) {
    const std::optional<ClockTime> start = r.Start();
    for (std::size_t i = 0; i < r.records.size(); ++i) {
      const NightRecord& record = r.records[i];
      PutNumber(out, static_cast<unsigned>(r.index));
      out += ',';
      // Without a start the time column stays empty but keeps its comma. With one, each record is
      // taken to have an offset.
      if (start) {
        t.Set(*start + seconds{*r.OffsetOf(i)});
        PutIso(out, t);
      }
      out += ',';
      // Values go out as recorded, without the validity limits the OSCAR and EDF files apply; only
      // a pulse of 0 is left blank.
      if (record.kind == RecordKind::kSample) {
        PutNumber(out, record.spo2);
        out += ',';
        if (record.pulse != 0) PutNumber(out, record.pulse);
        out += ',';
      } else {
        // Empty SpO2 and pulse columns, so that the status still lands in the fifth.
        out += ",,";
        out += TimelineStatus(record.kind);
      }
      out += "\r\n";
    }
  }
  return out;
}

Status WriteTimeline(const Night& night, const std::filesystem::path& file) {
  // Made like the EDF and OSCAR folders (an existing one, /dev for /dev/stdout, is left as it is).
  if (file.has_parent_path()) {
    if (Status made = MakeFolder(file.parent_path()); !made) return made;
  }
  return WriteWholeFile(file, TimelineCsv(night));
}

// Spreads the records out to one per second and cuts the result into files that each carry their
// own start time in the name. A recording is either turned into files whole or refused with a
// message; it is never shortened to fit.
Result<std::vector<OscarFile>> OscarFiles(const Recording& recording) {
  const std::optional<ClockTime> start = recording.Start();
  if (!start) return Error{RecordingName(recording) + " has no clock times"};
  const std::int64_t interval = *recording.intervalSeconds;
  const auto total = static_cast<std::size_t>(*recording.Duration());
  if (total < kOscarMinRecords) {
    return Error{RecordingName(recording) + " is shorter than " + std::to_string(kOscarMinRecords) +
                 " s, which OSCAR does not import"};
  }
  // OSCAR reads the year byte as 2000 + yy.
  const auto yearOf = [](ClockTime t) {
    return static_cast<int>(year_month_day{floor<days>(t)}.year());
  };
  // The second of the last record, not the end of the recording. As it cannot lie before the
  // start, one limit checked at each end covers every second between them.
  const ClockTime last = *start + seconds{total - 1};
  if (yearOf(*start) < 2000 || yearOf(last) > 2099) {
    return Error{RecordingName(recording) + " lies outside the years 2000-2099 that OSCAR reads"};
  }
  // Clock times are local; read as UTC they are off by less than a day, which the limit allows.
  if (last.time_since_epoch() > seconds{kOscarLastUnixSecond}) {
    return Error{RecordingName(recording) +
                 " ends after 2038-01-18 03:14:07, too late for OSCAR's 32-bit clock (which "
                 "ends a day later, in UTC)"};
  }

  // Parts of equal length, so that no part of a split recording falls below OSCAR's minimum.
  const std::size_t parts = (total + kOscarMaxRecords - 1) / kOscarMaxRecords;
  // Both divisions round up, so a part never exceeds kOscarMaxRecords. Were that limit 100, 202
  // seconds would make 3 parts of at most 68: 68, 68 and 66, rather than 100, 100 and a stray 2.
  const std::size_t perPart = (total + parts - 1) / parts;
  constexpr std::size_t kHeaderSize = 3;
  constexpr std::size_t kRecordBytes = 11;
  std::vector<OscarFile> files;
  ClockFields t;
  for (std::size_t first = 0; first < total; first += perPart) {
    const std::size_t count = std::min(perPart, total - first);
    OscarFile file{FileStem(*start + seconds{first}) + ".dat", {}};
    std::string& b = file.bytes;
    b.reserve(kHeaderSize + count * kRecordBytes);
    b += '\0';
    // The record count takes two bytes, low one first: 1000 is 0x03E8 and goes out as E8 03. This
    // needs kOscarMaxRecords to stay below 65536.
    b += static_cast<char>(count & 0xFF);
    b += static_cast<char>(count >> 8);
    for (std::size_t s = first; s < first + count; ++s) {
      // Each record is held for its whole interval: at 4 s, seconds 0 to 3 repeat record 0 and
      // second 4 moves on to record 1. The index stays in range as long as Duration() is no more
      // than records times interval.
      const NightRecord& record = recording.records[s / static_cast<std::size_t>(interval)];
      t.Set(*start + seconds{s});
      // Plain binary values, not digits. The year check above keeps the year byte within 0 to 99,
      // and a reading that is not valid is written as 0.
      const char fields[kRecordBytes] = {
          0,
          0,
          0,
          static_cast<char>(t.Year() - 2000),
          static_cast<char>(t.Month()),
          static_cast<char>(t.Day()),
          static_cast<char>(t.Hour()),
          static_cast<char>(t.Minute()),
          static_cast<char>(t.Second()),
          static_cast<char>(IsValidSpo2(record) ? record.spo2 : 0),
          static_cast<char>(IsValidPulse(record) ? record.pulse : 0)};
      b.append(fields, kRecordBytes);
    }
    files.push_back(std::move(file));
  }
  return files;
}

// Asks at most once, with all the existing files together. With no question to ask, or nothing to
// replace, the answer is yes.
bool MayReplace(const std::vector<std::filesystem::path>& planned, const ReplaceQuestion& ask) {
  if (!ask) return true;
  std::vector<std::filesystem::path> existing;
  for (const std::filesystem::path& path : planned) {
    std::error_code ec;
    // Looks at a link itself, not at its target, so a link that points nowhere still counts as
    // existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      existing.push_back(path);
    }
  }
  return existing.empty() || ask(existing);
}

namespace {

// The files ExportOscar writes, named and made before anything is written.
struct OscarPlan {
  ExportPlan files;
  // Runs parallel to files.paths: contents[i] holds the bytes for paths[i], so both must be added
  // to together.
  std::vector<std::string> contents;
};

OscarPlan PlanOscar(const Night& night, const std::filesystem::path& folder) {
  OscarPlan plan;
  std::set<std::string> used;
  for (const Recording& recording : night.recordings) {
    Result<std::vector<OscarFile>> files = OscarFiles(recording);
    if (!files) {
      plan.files.skipped.push_back(files.message());
      continue;
    }
    for (OscarFile& file : *files) {
      // Takes off the 4 characters of ".dat" that OscarFiles added, so that UniqueName puts its
      // number before the extension.
      const std::string stem = file.name.substr(0, file.name.size() - 4);
      plan.files.paths.push_back(folder / UniqueName(used, stem, ".dat"));
      plan.contents.push_back(std::move(file.bytes));
    }
  }
  return plan;
}

}  // namespace

// Goes through the same plan as ExportOscar, file contents included, so that the names agree with
// what an export would write.
std::vector<std::filesystem::path> OscarPaths(const Night& night,
                                              const std::filesystem::path& folder) {
  return PlanOscar(night, folder).files.paths;
}

// `others` is a copy, so the planned files can join it without changing the caller's list.
Status CheckExportTargets(const std::vector<std::filesystem::path>& planned, const char* role,
                          std::vector<FileRole> others) {
  for (const std::filesystem::path& path : planned) others.push_back({path, role});
  return CheckSeparateFiles(others);
}

// The order matters: clashes are refused before the folder is made, and the question is answered
// before the first write. `write` gets an index into plan.paths. The first failed write ends the
// export with its error, while files written before it stay in place.
Result<ExportReport> ExportPlanned(const ExportPlan& plan, const char* role,
                                   const std::filesystem::path& folder,
                                   const ReplaceQuestion& mayReplace,
                                   const std::vector<FileRole>& others,
                                   const std::function<Status(std::size_t)>& write) {
  if (Status separate = CheckExportTargets(plan.paths, role, others); !separate) {
    return separate.error();
  }
  if (Status made = MakeFolder(folder); !made) return made.error();
  ExportReport report;
  report.skipped = plan.skipped;
  // A no is not an error: the report comes back with its last field set and without the skipped
  // messages. The folder has been made by then.
  if (!MayReplace(plan.paths, mayReplace)) return ExportReport{{}, {}, true};
  for (std::size_t i = 0; i < plan.paths.size(); ++i) {
    if (Status written = write(i); !written) return written.error();
    report.written.push_back(plan.paths[i]);
  }
  return report;
}

Result<ExportReport> ExportOscar(const Night& night, const std::filesystem::path& folder,
                                 const ReplaceQuestion& mayReplace,
                                 const std::vector<FileRole>& others) {
  // Every file is named and made first, so that a clash and the question come before anything
  // is written.
  const OscarPlan plan = PlanOscar(night, folder);
  // The lambda refers to the local plan, which is fine because ExportPlanned makes its calls
  // before it returns.
  return ExportPlanned(
      plan.files, "the OSCAR file", folder, mayReplace, others,
      [&](std::size_t i) { return WriteWholeFile(plan.files.paths[i], plan.contents[i]); });
}

}  // namespace dovra
