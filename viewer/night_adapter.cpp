// SPDX-License-Identifier: MIT
// Fills the viewer's night view from the night library's model and summary; the only file of
// the viewer that reads the model.
#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include "dovra/night.h"
#include "dovra/night_summary.h"
#include "dovra/night_view.h"
#include "dovra/replacing_file.h"
#include "dovra/viewer_export.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

constexpr unsigned kChartDepth = 3;  // the chart marks the events behind ODI3

QString NoValue() {
  return Text(TextId::kViewNoValue);
}

QString ClockText(const std::optional<ClockTime>& time) {
  if (!time) return NoValue();
  const QDateTime at =
      QDateTime::fromSecsSinceEpoch(time->time_since_epoch().count(), QTimeZone::utc());
  return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

template <typename T>
QString Number(const std::optional<T>& value, int decimals = 0) {
  if (!value) return NoValue();
  return QString::number(static_cast<double>(*value), 'f', decimals);
}

// The value with its unit ("95.2 %", "60.2 /min"), or the "no value" text.
template <typename T>
QString WithUnit(const std::optional<T>& value, int decimals, const QString& unit) {
  if (!value) return NoValue();
  return Number(value, decimals) + QLatin1Char(' ') + unit;
}

QString Percent() {
  return QStringLiteral("%");
}

QString SecondsText(const std::optional<std::int64_t>& seconds) {
  return seconds ? DurationText(static_cast<double>(*seconds)) : NoValue();
}

// "0:01:00 (0.2 %)": a time and its share of the valid SpO2 time.
QString TimeAndShare(const std::optional<std::int64_t>& seconds,
                     const std::optional<double>& percent) {
  if (!seconds) return NoValue();
  if (!percent) return SecondsText(seconds);
  return QStringLiteral("%1 (%2 %)").arg(SecondsText(seconds), Number(percent, 1));
}

QString EventsText(const std::optional<double>& odi, const std::optional<std::size_t>& count) {
  if (!odi || !count) return NoValue();
  return QStringLiteral("%1 %2 (%3)")
      .arg(QString::number(*odi, 'f', 2), Text(TextId::kViewUnitPerHour))
      .arg(*count);
}

QString StatusText(std::size_t records, const std::optional<unsigned>& interval) {
  if (!interval) return QString::number(records);
  return QStringLiteral("%1 (%2)").arg(records).arg(
      DurationText(static_cast<double>(records) * *interval));
}

std::optional<BandKind> BandOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::kFingerOff:
      return BandKind::kFingerOff;
    case RecordKind::kNotCalculated:
      return BandKind::kNotCalculated;
    case RecordKind::kProbeDisconnected:
      return BandKind::kProbeDisconnected;
    case RecordKind::kSample:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

ChartData ChartOfRecording(const Recording& rec, const RecordingSummary& summary) {
  ChartData chart;
  chart.interval_known = rec.intervalSeconds.has_value();
  chart.interval_s = chart.interval_known ? *rec.intervalSeconds : 1.0;
  chart.points.reserve(rec.records.size());
  for (std::size_t i = 0; i < rec.records.size(); ++i) {
    const NightRecord& record = rec.records[i];
    ChartPoint point;
    if (IsValidSpo2(record)) point.spo2 = record.spo2;
    if (IsValidPulse(record)) point.pulse = record.pulse;
    chart.points.push_back(point);
    // Consecutive status records of one kind make one band.
    if (const auto band = BandOf(record.kind)) {
      const double begin = chart.TimeOf(i);
      if (!chart.bands.empty() && chart.bands.back().kind == *band &&
          chart.bands.back().span.end_s == begin) {
        chart.bands.back().span.end_s = begin + chart.interval_s;
      } else {
        chart.bands.push_back({*band, {begin, begin + chart.interval_s}});
      }
    }
  }
  for (const dovra::Desaturation& event : summary.events3) {
    chart.events.push_back(
        {{static_cast<double>(event.startSeconds), static_cast<double>(event.endSeconds)},
         static_cast<int>(event.baseline),
         static_cast<int>(event.nadir),
         static_cast<int>(kChartDepth)});
  }
  if (rec.HasClockTimes()) chart.clock_start = rec.Start()->time_since_epoch().count();
  return chart;
}

std::vector<Figure> FiguresOf(const RecordingSummary& s) {
  const QString pulse = Text(TextId::kViewUnitPulse);
  const QString pulse_range =
      s.pulseMin && s.pulseMax
          ? QStringLiteral("%1 - %2 %3").arg(*s.pulseMin).arg(*s.pulseMax).arg(pulse)
          : NoValue();
  const auto nadir = [](int depth) { return Text(TextId::kViewFigureNadirMean).arg(depth); };
  const auto longest = [](int depth) { return Text(TextId::kViewFigureLongestEvent).arg(depth); };
  return {
      {Text(TextId::kViewFigureStart), ClockText(s.start)},
      {Text(TextId::kViewFigureEnd), ClockText(s.end)},
      {Text(TextId::kViewFigureRecordingTime), SecondsText(s.recordingSeconds)},
      {Text(TextId::kViewFigureValidTime), SecondsText(s.validSpo2Seconds)},
      {Text(TextId::kViewFigureRecords), QString::number(s.records)},
      {Text(TextId::kViewFigureInterval),
       s.intervalSeconds ? QStringLiteral("%1 s").arg(*s.intervalSeconds) : NoValue()},
      {Text(TextId::kViewFigureSpo2Mean), WithUnit(s.spo2Mean, 1, Percent())},
      {Text(TextId::kViewFigureSpo2Median), WithUnit(s.spo2Median, 1, Percent())},
      {Text(TextId::kViewFigureSpo2Min), WithUnit(s.spo2Min, 0, Percent())},
      {Text(TextId::kViewFigureT90), TimeAndShare(s.t90Seconds, s.t90Percent)},
      {Text(TextId::kViewFigureT88), TimeAndShare(s.t88Seconds, s.t88Percent)},
      {Text(TextId::kViewFigureT88Longest), SecondsText(s.t88LongestSeconds)},
      {Text(TextId::kViewFigureOdi3), EventsText(s.odi3, s.desat3)},
      {nadir(3), WithUnit(s.stats3.nadirMean, 1, Percent())},
      {longest(3), SecondsText(s.stats3.longestSeconds)},
      {Text(TextId::kViewFigureOdi4), EventsText(s.odi4, s.desat4)},
      {nadir(4), WithUnit(s.stats4.nadirMean, 1, Percent())},
      {longest(4), SecondsText(s.stats4.longestSeconds)},
      {Text(TextId::kViewFigurePulseMean), WithUnit(s.pulseMean, 1, pulse)},
      {Text(TextId::kViewFigurePulseRange), pulse_range},
      {Text(TextId::kViewFigurePulseBelow40), SecondsText(s.pulseBelow40Seconds)},
      {Text(TextId::kViewFigurePulseAbove100), SecondsText(s.pulseAbove100Seconds)},
      {Text(TextId::kViewFigureFingerOff), StatusText(s.fingerOff, s.intervalSeconds)},
      {Text(TextId::kViewFigureNotCalculated), StatusText(s.notCalculated, s.intervalSeconds)},
      {Text(TextId::kViewFigureProbeDisconnected),
       StatusText(s.probeDisconnected, s.intervalSeconds)},
  };
}

namespace {

RecordingView ViewOf(const Recording& rec, const RecordingSummary& summary) {
  RecordingView view;
  view.index = rec.index;
  view.chart = ChartOfRecording(rec, summary);
  view.start = ClockText(summary.start);
  view.end = ClockText(summary.end);
  view.figures = FiguresOf(summary);
  const std::optional<std::int64_t> duration = rec.Duration();
  view.row = {
      QString::number(rec.index),
      view.start,
      duration ? DurationText(static_cast<double>(*duration)) : NoValue(),
      summary.intervalSeconds ? QStringLiteral("%1 s").arg(*summary.intervalSeconds) : NoValue(),
      Number(summary.odi3, 2),
      summary.t90Percent ? Number(summary.t90Percent, 1) + QLatin1Char('%') : NoValue(),
      Number(summary.spo2Min)};
  if (!rec.intervalSeconds) {
    view.note = Text(TextId::kViewNoIntervalNote);
  } else if (!rec.HasClockTimes()) {
    view.note = Text(TextId::kViewNoClockNote);
  }
  return view;
}

}  // namespace

QString MethodText() {
  return Text(TextId::kViewMethod)
      .arg(kLowestValidSpo2)
      .arg(kHighestValidSpo2)
      .arg(kBaselineWindowSeconds)
      .arg(kShortestEventSeconds)
      .arg(kT90Threshold)
      .arg(kT88Threshold);
}

RecordingView ViewOfRecording(const Recording& recording) {
  return ViewOf(recording, SummarizeRecording(recording));
}

Result<NightView> OpenNightFile(const std::filesystem::path& path) {
  Result<Night> night = ReadNight(path);
  if (!night) return night.error();
  const NightSummary summary = Summarize(*night);
  NightView view;
  view.model = night->model.empty() ? NoValue() : QString::fromStdString(night->model);
  view.source = QFileInfo(QString::fromStdU16String(path.u16string())).absoluteFilePath();
  for (std::size_t i = 0; i < night->recordings.size(); ++i) {
    view.recordings.push_back(ViewOf(night->recordings[i], summary.recordings.at(i)));
  }
  view.model_data = std::make_shared<const Night>(std::move(night.value()));
  return view;
}

Result<ExportReport> ExportNight(const NightView& night, ExportKind kind,
                                 const std::filesystem::path& target,
                                 const ReplaceQuestion& mayReplace) {
  if (!night.model_data) return Error{"There is no night to export."};
  const Night& model = *night.model_data;
  switch (kind) {
    case kExportEdf:
      return ExportEdfFiles(model, target, mayReplace);
    case kExportOscar:
      return ExportOscar(model, target, mayReplace);
    case kExportTimeline:
      if (Status written = WriteTimeline(model, target); !written) return written.error();
      return ExportReport{{target}, {}};
  }
  return Error{"Unknown export."};
}

}  // namespace dovra::view
