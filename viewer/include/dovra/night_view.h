// SPDX-License-Identifier: MIT
// A night as the viewer shows it: one entry a recording with its row in the list, its summary
// figures as texts and its chart data. Made once from the night model when a file is opened;
// the list, the figures beside the chart and the report all read it.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "dovra/chart_data.h"
#include "dovra/night_summary.h"
#include "dovra/result.h"
#include "dovra/texts.h"

namespace dovra {
struct Night;
struct Recording;
}  // namespace dovra

namespace dovra::view {

struct Figure {
  QString label;
  QString value;
};

enum Column {
  kColIndex,
  kColStart,
  kColLength,
  kColInterval,
  kColOdi3,
  kColT90,
  kColSpo2Min,
  kColumnCount
};

struct RecordingView {
  int index = 0;  // counted from 1, in the file's order
  QString start;  // clock times as text, or the "no value" text
  QString end;
  std::array<QString, kColumnCount> row;
  std::vector<Figure> figures;
  ChartData chart;
  QString note;  // why the chart is not on clock time, and the quality marks, a line each; or empty
};

struct NightView {
  QString source;                    // the file it came from, as text to show
  std::filesystem::path sourcePath;  // the same file, as the system names it
  std::vector<RecordingView> recordings;
  // The night model the view was made from, which the report and the exports write from; none
  // in hand-made views.
  std::shared_ptr<const Night> night;
};

// The SpO2 bands of the report's histogram (the summary's: <80, 80-84, 85-89, 90-94, 95-100)
// and its pulse bands (<40, 40-59, 60-100, >100).
inline constexpr int kSpo2BandCount = static_cast<int>(dovra::kSpo2Bands);
QString Spo2BandLabel(int band);
QString PulseBandLabel(int band);
// Seconds of valid SpO2 in each band (each record stands for one interval); all zero without an
// interval.
std::array<double, kSpo2BandCount> TimePerSpo2Band(const ChartData& chart);

// "6:54:00", "0:12:30", "27:00:05": hours, minutes and seconds, the one format of durations.
QString DurationText(double seconds);

// The chart of a recording, with the summary's events: those counted and the prolonged ones.
ChartData ChartOfRecording(const Recording& recording, const RecordingSummary& summary);
// The chart of a sleep period's pieces (in time order, of one interval) on one time axis from
// the first one's start: the pause between two pieces is empty slots, drawn as a gap; the events
// are the period's summary's.
ChartData ChartOfPeriod(const std::vector<Recording>& pieces, const RecordingSummary& summary);
// The summary's figures as label and value texts with their units, as the window and the report
// show them; "not assessable" where the assessment (by default the recording's own) says a
// figure cannot be judged.
std::vector<Figure> FiguresOf(const Texts& texts, const RecordingSummary& summary);
std::vector<Figure> FiguresOf(const Texts& texts, const RecordingSummary& summary,
                              const Assessment& assessment);
// The marks of a night that can be judged only with care: under 4 h of valid SpO2, ODI from
// 30-second records.
QStringList QualityMarks(const Texts& texts, const Assessment& assessment);

// How the desaturations and ODI were counted, with the parameters, for the report.
QString MethodText(const Texts& texts);

// Reads a CSV written by the reader or a memory image and makes its view.
Result<NightView> OpenNightFile(const Texts& texts, const std::filesystem::path& path);
// One recording's view, as a night's list and chart show it.
RecordingView ViewOfRecording(const Texts& texts, const Recording& recording);
// A sleep period's view: its pieces (in time order) on one chart, the figures over all of them.
RecordingView ViewOfPeriod(const Texts& texts, const std::vector<Recording>& pieces);

}  // namespace dovra::view
