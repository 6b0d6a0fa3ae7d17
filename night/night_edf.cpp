// SPDX-License-Identifier: MIT
// EDF+ through EDFlib. EDFlib writes to a path, so it writes into a private scratch file beside
// the chosen one (never the system's shared temporary folder: a night is health data). Every
// call is checked, and the file is checked against its own header before its bytes go to the
// chosen file through a ReplacingFile like every other output.
#include "dovra/night_edf.h"

#include <edflib.h>

#include <chrono>
#include <mutex>
#include <set>

#include "dovra/csv_export.h"
#include "dovra/night_summary.h"
#include "dovra/replacing_file.h"
#include "edf_file.h"

namespace dovra {

using namespace std::chrono;

namespace {

constexpr int kFirstEdfYear = 1985;  // EDF+ dates run from 1985 to 2084
constexpr int kLastEdfYear = 2084;
constexpr long long kEdfDurationUnitsPerSecond = 100000;   // data record duration: 10 us
constexpr long long kEdfAnnotationUnitsPerSecond = 10000;  // annotations: 100 us

enum Signal : int { kSpo2Signal = 0, kPulseSignal = 1, kSignalCount = 2 };

// An open EDFlib handle, closed when done.
class EdfWriter {
 public:
  explicit EdfWriter(const std::string& name)
      : handle_(edfopen_file_writeonly(name.c_str(), EDFLIB_FILETYPE_EDFPLUS, kSignalCount)) {}
  ~EdfWriter() {
    if (handle_ >= 0) edfclose_file(handle_);
  }
  EdfWriter(const EdfWriter&) = delete;
  EdfWriter& operator=(const EdfWriter&) = delete;

  int Handle() const { return handle_; }
  // Closes the file, writing its last header fields; false when that failed.
  bool Close() {
    const int h = handle_;
    handle_ = -1;
    return edfclose_file(h) == 0;
  }

 private:
  int handle_;
};

struct SignalSpec {
  const char* label;
  const char* unit;
  int max;
};
constexpr SignalSpec kSignals[kSignalCount] = {{"SpO2", "%", 100}, {"Pulse", "bpm", 255}};

bool SetUp(int h, const Night& night, const Recording& recording, ClockTime start) {
  const local_days day = floor<days>(start);
  const year_month_day date{day};
  const hh_mm_ss time{start - day};
  bool ok = edf_set_datarecord_duration(
                h, static_cast<int>(*recording.intervalSeconds * kEdfDurationUnitsPerSecond)) == 0;
  for (int s = 0; s < kSignalCount; ++s) {
    ok = ok && edf_set_samplefrequency(h, s, 1) == 0 && edf_set_physical_minimum(h, s, 0) == 0 &&
         edf_set_physical_maximum(h, s, kSignals[s].max) == 0 &&
         edf_set_digital_minimum(h, s, 0) == 0 &&
         edf_set_digital_maximum(h, s, kSignals[s].max) == 0 &&
         edf_set_label(h, s, kSignals[s].label) == 0 &&
         edf_set_physical_dimension(h, s, kSignals[s].unit) == 0;
  }
  const std::string equipment =
      "DOVRA logger" + (night.model.empty() ? std::string() : " " + night.model);
  ok = ok &&
       edf_set_startdatetime(
           h, static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
           static_cast<int>(static_cast<unsigned>(date.day())),
           static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
           static_cast<int>(time.seconds().count())) == 0 &&
       edf_set_equipment(h, equipment.c_str()) == 0 &&
       edf_set_recording_additional(
           h, ("DOVRA Reader recording " + std::to_string(recording.index)).c_str()) == 0;
  return ok;
}

bool WriteSamples(int h, const Recording& recording) {
  const long long interval = *recording.intervalSeconds;
  for (std::size_t i = 0; i < recording.records.size(); ++i) {
    const NightRecord& r = recording.records[i];
    int samples[kSignalCount] = {IsValidSpo2(r) ? r.spo2 : kEdfNoData,
                                 IsValidPulse(r) ? r.pulse : kEdfNoData};
    if (edf_blockwrite_digital_samples(h, samples) != 0) return false;
    if (r.kind != RecordKind::kSample) {
      const std::string text(CsvStatusText(r.kind));
      const long long onset = static_cast<long long>(i) * interval * kEdfAnnotationUnitsPerSecond;
      if (edfwrite_annotation_utf8(h, onset, interval * kEdfAnnotationUnitsPerSecond,
                                   text.c_str()) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Our files have three signals (SpO2, pulse, annotations); room for a few more.
constexpr std::size_t kMaxHeaderBytes = 256 + 8 * 256;

// Reads an EDF header field: `size` ASCII digits (space padded) at `at`; -1 when it is none.
long long HeaderNumber(const std::string& bytes, std::size_t at, std::size_t size) {
  if (bytes.size() < at + size) return -1;
  long long value = 0;
  bool digits = false;
  for (std::size_t i = at; i < at + size; ++i) {
    const char c = bytes[i];
    if (c == ' ' && digits) break;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    digits = true;
  }
  return digits ? value : -1;
}

// Whether the file `fd` is as long as its header says, with `records` data records: a write
// that failed unseen (a full disk under EDFlib's buffered stream) shows here.
bool MatchesItsHeader(int fd, std::size_t records) {
  std::string bytes(kMaxHeaderBytes, '\0');
  long long size = 0;
  if (!edf_file::ReadStart(fd, bytes, size) || bytes.size() < 256) return false;
  constexpr std::size_t kHeaderBytesField = 184, kRecordsField = 236, kSignalsField = 252;
  // Each signal's fields come one after the other for all signals: label 16 bytes, transducer
  // 80, unit, physical and digital minimum and maximum 8 each, prefiltering 80, then samples.
  constexpr std::size_t kBytesBeforeSamples = 16 + 80 + 5 * 8 + 80;
  const long long headerBytes = HeaderNumber(bytes, kHeaderBytesField, 8);
  const long long recordCount = HeaderNumber(bytes, kRecordsField, 8);
  const long long signals = HeaderNumber(bytes, kSignalsField, 4);
  if (headerBytes < 256 || signals <= 0 || recordCount != static_cast<long long>(records)) {
    return false;
  }
  const auto ns = static_cast<std::size_t>(signals);
  if (static_cast<std::size_t>(headerBytes) != 256 + ns * 256 ||
      bytes.size() < static_cast<std::size_t>(headerBytes)) {
    return false;
  }
  long long recordBytes = 0;
  for (std::size_t s = 0; s < ns; ++s) {
    const long long samples = HeaderNumber(bytes, 256 + ns * kBytesBeforeSamples + s * 8, 8);
    if (samples <= 0) return false;
    recordBytes += samples * 2;
  }
  return size == headerBytes + recordCount * recordBytes;
}

}  // namespace

Status CanWriteEdf(const Recording& recording) {
  const std::string name = RecordingName(recording);
  const std::optional<ClockTime> start = recording.Start();
  if (!start) return Error{name + " has no clock times"};
  const int y = static_cast<int>(year_month_day{floor<days>(*start)}.year());
  if (y < kFirstEdfYear || y > kLastEdfYear) {
    return Error{name + " starts in " + std::to_string(y) + ", outside the years " +
                 std::to_string(kFirstEdfYear) + "-" + std::to_string(kLastEdfYear) +
                 " that EDF+ can hold"};
  }
  return {};
}

Status WriteEdf(const Night& night, const Recording& recording, const std::filesystem::path& file) {
  if (Status can = CanWriteEdf(recording); !can) return can;
  Result<ReplacingFile> out = ReplacingFile::Create(file);  // refuses a target before the work
  if (!out) return out.error();
  Result<ScratchFile> scratch = ScratchFile::Beside(file);
  if (!scratch) return scratch.error();
  Result<std::string> name = edf_file::LibraryName(scratch->Path());
  if (!name) return name.error();
  {
    // EDFlib keeps its open files in one table of its own, unguarded: one file at a time.
    static std::mutex edflib;
    const std::lock_guard lock(edflib);
    EdfWriter writer(*name);
    if (writer.Handle() < 0) {
      return CannotWrite(
          file, "EDFlib could not open its file (error " + std::to_string(writer.Handle()) + ")");
    }
    if (!SetUp(writer.Handle(), night, recording, *recording.Start()) ||
        !WriteSamples(writer.Handle(), recording) || !writer.Close()) {
      return CannotWrite(file, "EDFlib could not write it (is the disk full?)");
    }
  }
  if (!MatchesItsHeader(scratch->Descriptor(), recording.records.size())) {
    return CannotWrite(file,
                       "the EDF file came out shorter or longer than its header says "
                       "(is the disk full?)");
  }
  return out->CommitScratch(*scratch);
}

namespace {

// The recordings EDF+ can hold, with their files' names, and a message for each other one.
struct EdfPlan {
  ExportPlan files;
  std::vector<const Recording*> recordings;
};

EdfPlan PlanEdf(const Night& night, const std::filesystem::path& folder) {
  EdfPlan plan;
  std::set<std::string> used;
  for (const Recording& recording : night.recordings) {
    if (Status can = CanWriteEdf(recording); !can) {
      plan.files.skipped.push_back(can.message());
      continue;
    }
    plan.recordings.push_back(&recording);
    plan.files.paths.push_back(folder / UniqueName(used, FileStem(*recording.Start()), ".edf"));
  }
  return plan;
}

}  // namespace

std::vector<std::filesystem::path> EdfPaths(const Night& night,
                                            const std::filesystem::path& folder) {
  return PlanEdf(night, folder).files.paths;
}

Result<ExportReport> ExportEdf(const Night& night, const std::filesystem::path& folder,
                               const ReplaceQuestion& mayReplace,
                               const std::vector<FileRole>& others) {
  // Every file is named first, so that a clash and the question come before anything is written.
  const EdfPlan plan = PlanEdf(night, folder);
  return ExportPlanned(plan.files, "the EDF file", folder, mayReplace, others, [&](std::size_t i) {
    return WriteEdf(night, *plan.recordings[i], plan.files.paths[i]);
  });
}

}  // namespace dovra
