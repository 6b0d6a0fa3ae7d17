// SPDX-License-Identifier: MIT
// A night as the viewer shows it: one entry a recording with its row in the list, its summary
// figures as texts and its chart data. Made once from the night model when a file is opened;
// the list, the figures beside the chart and the report all read it.
#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "dovra/chart_data.h"
#include "dovra/result.h"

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
  QString note;  // why the chart is not on clock time, or empty
};

struct NightView {
  QString model;   // the logger model as the file names it
  QString source;  // the file it came from
  std::vector<RecordingView> recordings;
  std::shared_ptr<const Night> model_data;  // what the exports write from; none in hand-made views
};

// The SpO2 bands of the report's histogram: <80, 80-84, 85-89, 90-94, 95-100.
inline constexpr int kSpo2BandCount = 5;
inline constexpr std::array<int, kSpo2BandCount> kSpo2BandLow = {0, 80, 85, 90, 95};
QString Spo2BandLabel(int band);
// Seconds of valid SpO2 in each band (each record stands for one interval); all zero without an
// interval.
std::array<double, kSpo2BandCount> TimePerSpo2Band(const ChartData& chart);

// "6 h 05 min", "12 min 30 s", "45 s".
QString DurationText(double seconds);

// How the desaturations and ODI were counted, with the parameters, for the report.
QString MethodText();

// Reads a CSV written by the reader or a memory image and makes its view.
Result<NightView> OpenNightFile(const std::filesystem::path& path);
// One recording's view, as a night's list and chart show it.
RecordingView ViewOfRecording(const Recording& recording);

}  // namespace dovra::view
