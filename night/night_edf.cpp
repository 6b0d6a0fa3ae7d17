// SPDX-License-Identifier: MIT
// EDF+ through EDFlib. EDFlib writes to a path of its own choosing, so it writes into a scratch
// file in the system's temporary folder, whose bytes then go to the chosen file through a
// ReplacingFile like every other output.
#include "dovra/night_edf.h"

#include <edflib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "dovra/csv_export.h"
#include "dovra/night_summary.h"
#include "dovra/output_file.h"

namespace dovra {

using namespace std::chrono;

namespace {

constexpr int kFirstEdfYear = 1985;  // EDF+ dates run from 1985 to 2084
constexpr int kLastEdfYear = 2084;
constexpr long long kEdfDurationUnitsPerSecond = 100000;   // data record duration: 10 us
constexpr long long kEdfAnnotationUnitsPerSecond = 10000;  // annotations: 100 us

enum Signal : int { kSpo2Signal = 0, kPulseSignal = 1, kSignalCount = 2 };

// A scratch file for EDFlib, removed when done.
class ScratchFile {
 public:
  static Result<ScratchFile> Create() {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return Error{"no temporary folder for the EDF file: " + ec.message()};
    const auto stamp = steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path path =
          dir / ("dovra-edf-" + std::to_string(stamp) + "-" + std::to_string(counter++) + ".edf");
      // "x": made here and now, never an existing file.
      if (std::FILE* f = std::fopen(path.string().c_str(), "wbx")) {
        std::fclose(f);
        return ScratchFile(path);
      }
    }
    return ErrnoError("cannot make a temporary file for the EDF file in " + PathText(dir), errno);
  }
  ScratchFile(ScratchFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScratchFile& operator=(ScratchFile&&) = delete;
  ~ScratchFile() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  explicit ScratchFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// An open EDFlib handle, closed when done.
class EdfWriter {
 public:
  explicit EdfWriter(const std::filesystem::path& path)
      : handle_(
            edfopen_file_writeonly(path.string().c_str(), EDFLIB_FILETYPE_EDFPLUS, kSignalCount)) {}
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

Result<std::string> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ErrnoError("cannot read back the EDF file " + PathText(path), errno);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return ErrnoError("cannot read back the EDF file " + PathText(path), errno);
  return bytes;
}

}  // namespace

Status CanWriteEdf(const Recording& recording) {
  const std::string name = "recording " + std::to_string(recording.index);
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
  Result<ScratchFile> scratch = ScratchFile::Create();
  if (!scratch) return scratch.error();
  {
    EdfWriter writer(scratch->Path());
    const std::string failed = PathText(file) + ": EDFlib could not write the EDF file";
    if (writer.Handle() < 0)
      return Error{failed + " (error " + std::to_string(writer.Handle()) + ")"};
    if (!SetUp(writer.Handle(), night, recording, *recording.Start()) ||
        !WriteSamples(writer.Handle(), recording) || !writer.Close()) {
      return Error{failed + " (disk full?)"};
    }
  }
  Result<std::string> bytes = ReadBytes(scratch->Path());
  if (!bytes) return bytes.error();
  return WriteWholeFile(file, *bytes);
}

Result<ExportReport> ExportEdf(const Night& night, const std::filesystem::path& folder) {
  return ExportEdfAsking(night, folder, {});
}

Result<ExportReport> ExportEdfAsking(const Night& night, const std::filesystem::path& folder,
                                     const ReplaceQuestion& mayReplace) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    return Error{PathText(folder) + ": cannot make the folder: " +
                 (ec ? ec.message() : "a file of that name is in the way")};
  }
  ExportReport report;
  std::set<std::string> used;
  // Every file is named first, so the question comes before anything is written.
  std::vector<const Recording*> recordings;
  std::vector<std::filesystem::path> paths;
  for (const Recording& recording : night.recordings) {
    if (Status can = CanWriteEdf(recording); !can) {
      report.skipped.push_back(can.message());
      continue;
    }
    std::string name = FileStem(*recording.Start()) + ".edf";
    for (int n = 2; !used.insert(name).second; ++n) {
      name = FileStem(*recording.Start()) + "-" + std::to_string(n) + ".edf";
    }
    recordings.push_back(&recording);
    paths.push_back(folder / name);
  }
  if (!MayReplace(paths, mayReplace)) return ExportReport{{}, {}, true};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (Status written = WriteEdf(night, *recordings[i], paths[i]); !written) {
      return written.error();
    }
    report.written.push_back(paths[i]);
  }
  return report;
}

}  // namespace dovra
