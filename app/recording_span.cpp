// SPDX-License-Identifier: MIT
// The figures of the confirmation, and its OSCAR files, from the night that the memory holds.
#include <algorithm>

#include "dovra/logger_app.h"
#include "dovra/night.h"
#include "dovra/night_export.h"
#include "dovra/night_summary.h"
#include "dovra/replacing_file.h"
#include "dovra/sleep_period.h"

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
    if (!recording.HasClockTimes() || recording.records.empty()) continue;
    if (span.firstRecord.empty()) span.firstRecord = TimeText(*recording.TimeOf(0));
    span.lastRecord = TimeText(*recording.TimeOf(recording.records.size() - 1));
  }
  if (!night.recordings.empty()) {
    // The newest night (a sleep period of 3 to 24 h, in one or more recordings), not a nap
    // after it; the newest recording where the memory holds no night.
    std::vector<PeriodPiece> pieces;
    for (const Recording& r : night.recordings) pieces.push_back(PieceOf(r, night.model));
    std::vector<const Recording*> shown = {&night.recordings.back()};
    for (const SleepPeriod& period : SleepPeriods(pieces)) {
      if (!period.IsNight()) continue;
      shown.clear();
      for (std::size_t i : period.pieces) shown.push_back(&night.recordings[i]);
      span.newestIsNight = true;
    }
    const RecordingSummary newest = SummarizePeriod(shown);
    span.newestOdi3 = newest.odi3;
    span.newestT90Seconds = newest.t90Seconds;
    span.newestT90Percent = newest.t90Percent;
    span.newestLowestSpo2 = newest.spo2Min;
  }
  return span;
}

std::string SaveForOscar(const Texts& texts, const MemoryImage& image,
                         const std::filesystem::path& folder, const ReplaceAsk& mayReplace) {
  const Result<ExportReport> report = ExportOscar(NightFromImage(image), folder, mayReplace);
  if (!report) return texts.Format(TextId::kOscarNotSaved, {report.message()});
  if (report->declined) return {};  // the files that are there stay as they are
  std::string text = report->written.empty()
                         ? std::string(texts.Get(TextId::kOscarNothingSaved))
                         : texts.Format(TextId::kOscarSaved,
                                        {std::to_string(report->written.size()), PathText(folder)});
  for (const std::string& skipped : report->skipped) {
    text += "\n" + texts.Format(TextId::kOscarSkipped, {skipped});
  }
  if (!report->written.empty()) text += "\n\n" + std::string(texts.Get(TextId::kOscarHowToImport));
  return text;
}

}  // namespace dovra
