// SPDX-License-Identifier: MIT
// Files that other tools open: a timeline CSV (one row a record, with clock times) and OSCAR's
// oximetry import files. Every file is written through one ReplacingFile, so a file
// under its final name is always complete. EDF+ files are in night_edf.h.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dovra/night.h"
#include "dovra/replacing_file.h"  // WriteWholeFile and MakeFolder, which every file here uses
#include "dovra/result.h"

namespace dovra {

// What an export into a folder did: the files it wrote, and one message for each recording it
// could not take (naming the recording and why).
struct ExportReport {
  std::vector<std::filesystem::path> written;
  std::vector<std::string> skipped;
  bool declined = false;  // the user would not have files replaced: nothing was written
};

// Asked once, before anything is written, with the files an export would replace; false leaves
// every file as it was. An empty question replaces without asking.
using ReplaceQuestion = std::function<bool(const std::vector<std::filesystem::path>& existing)>;
// Whether the export may go on to write `planned`: none of them exists, or `ask` agreed.
bool MayReplace(const std::vector<std::filesystem::path>& planned, const ReplaceQuestion& ask);

// "recording,time,spo2,pulse,status" with CR LF line ends, one row a record in the night's
// order; time in ISO 8601 (empty without clock times), pulse empty where the CSV leaves it
// empty, status "finger off", "not calculated", "probe disconnected" or empty.
std::string TimelineCsv(const Night& night);
Status WriteTimeline(const Night& night, const std::filesystem::path& file);

// OSCAR 1.4 reads the `.dat` files of its MD300W1 loader: byte 0 an id (0), bytes 1-2 the record
// count (16-bit little-endian), then 11-byte records `0 0 0 yy mm dd hh mi ss spo2 pulse`, one a
// second, in local time. A record of this logger is held for its whole interval; status
// records and values that are not valid (SpO2 outside 50-100, pulse outside 30-240) become 0,
// OSCAR's "no data".
inline constexpr std::size_t kOscarMaxRecords = 65535;  // a file holds at most this many seconds
inline constexpr std::size_t kOscarMinRecords = 10;     // OSCAR ignores shorter files
// OSCAR keeps times in 32 bits and crashes on a file past 2038-01-19 03:14:07 UTC; the files
// hold local time, so every second must lie a day (more than any time zone is off UTC) before.
inline constexpr std::int64_t kOscarLastUnixSecond = 2147483647 - 86400;
struct OscarFile {
  std::string name;  // "dovra-YYYYMMDD-HHMMSS.dat" after the file's first second
  std::string bytes;
};
// The files for one recording (several where it is longer than 65535 s), or the reason OSCAR
// cannot take it: no clock times, a year outside 2000-2099, shorter than 10 s, or a second
// after OSCAR's last time (below).
Result<std::vector<OscarFile>> OscarFiles(const Recording& recording);
// Writes the OSCAR files of every recording into `folder` (made when missing), asking
// `mayReplace` first when a file would replace one that is there (without one, it replaces).
// Before anything is written, refuses (naming both) two of its files, or one of them and one of
// `others` (the input, the other outputs), that are one file: by name or through links.
Result<ExportReport> ExportOscar(const Night& night, const std::filesystem::path& folder,
                                 const ReplaceQuestion& mayReplace = {},
                                 const std::vector<FileRole>& others = {});
// The files ExportOscar would write into `folder`, in its order; nothing is made.
std::vector<std::filesystem::path> OscarPaths(const Night& night,
                                              const std::filesystem::path& folder);
// Refuses, naming both, two of `planned` (each called `role` in the message), or one of them and
// one of `others`, that are one file.
Status CheckExportTargets(const std::vector<std::filesystem::path>& planned, const char* role,
                          std::vector<FileRole> others);

// The files of one export, named before anything is written, and what it could not take.
struct ExportPlan {
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> skipped;
};
// The steps every export of a night's files takes: the planned files checked against each other
// and `others` (each called `role`), the folder made, `mayReplace` asked once, then `write(i)`
// for each planned file in turn; the first failure ends it.
Result<ExportReport> ExportPlanned(const ExportPlan& plan, const char* role,
                                   const std::filesystem::path& folder,
                                   const ReplaceQuestion& mayReplace,
                                   const std::vector<FileRole>& others,
                                   const std::function<Status(std::size_t)>& write);

// "dovra-20091231-235000" for a start time: the base of the EDF and OSCAR file names.
std::string FileStem(ClockTime start);
// `stem` + `extension`, or with "-2", "-3", ... where `used` has it already (two recordings may
// start in the same second); the name returned is added to `used`.
std::string UniqueName(std::set<std::string>& used, const std::string& stem,
                       const std::string& extension);
// "recording 3": how the messages about a recording name it.
std::string RecordingName(const Recording& recording);

}  // namespace dovra
