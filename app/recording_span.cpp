// SPDX-License-Identifier: MIT
// The figures of the confirmation, and its OSCAR files, from the night that the memory holds.
#include <algorithm>

#include "dovra/logger_app.h"
#include "dovra/night.h"
#include "dovra/night_export.h"
#include "dovra/night_summary.h"
#include "dovra/replacing_file.h"

namespace dovra {
namespace {

// "2009-12-31 23:50:00": the logger's clock, readable.
std::string TimeText(ClockTime time) {
  std::string text = FormatIsoTime(time);
  std::replace(text.begin(), text.end(), 'T', ' ');
  return text;
}

}  // namespace

RecordingSpan SummariseRecordings(const MemoryImage& image) {
  const Night night = NightFromImage(image);
  RecordingSpan span;
  span.recordings = night.recordings.size();
  for (const Recording& recording : night.recordings) {
    // Such a recording still counts in span.recordings. Skipping it keeps TimeOf from being
    // dereferenced without clock times and size() - 1 from wrapping at zero.
    if (!recording.HasClockTimes() || recording.records.empty()) continue;
    // The first time is set once, the last is overwritten by each dated recording: with three
    // recordings whose first has no clock, the span runs from the second's first record to the
    // third's last.
    if (span.firstRecord.empty()) span.firstRecord = TimeText(*recording.TimeOf(0));
    span.lastRecord = TimeText(*recording.TimeOf(recording.records.size() - 1));
  }
  if (!night.recordings.empty()) {
    // The last recording in the night's order, even one the loop skipped, so these figures can
    // belong to a recording outside the time span.
    const RecordingSummary newest = SummarizeRecording(night.recordings.back());
    span.newestOdi3 = newest.odi3;
    span.newestT90Seconds = newest.t90Seconds;
    span.newestT90Percent = newest.t90Percent;
    span.newestLowestSpo2 = newest.spo2Min;
  }
  return span;
}

std::string SaveForOscar(const Texts& texts, const MemoryImage& image,
                         const std::filesystem::path& folder) {
  const Result<ExportReport> report = ExportOscar(NightFromImage(image), folder);
  if (!report) return texts.Format(TextId::kOscarNotSaved, {report.message()});
  std::string text = report->written.empty()
                         ? std::string(texts.Get(TextId::kOscarNothingSaved))
                         : texts.Format(TextId::kOscarSaved,
                                        {std::to_string(report->written.size()), PathText(folder)});
  // Runs whether or not a file was written: 2 written and 1 skipped give the count 2, one skipped
  // line, then the import advice; with 0 written the text ends after the skipped lines.
  for (const std::string& skipped : report->skipped) {
    text += "\n" + texts.Format(TextId::kOscarSkipped, {skipped});
  }
  if (!report->written.empty()) text += "\n\n" + std::string(texts.Get(TextId::kOscarHowToImport));
  return text;
}

}  // namespace dovra
