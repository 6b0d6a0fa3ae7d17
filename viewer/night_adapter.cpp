// SPDX-License-Identifier: MIT
// Fills the viewer's night view from the night library's model and summary; the only file of
// the viewer that reads the model.
#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include "dovra/night.h"
#include "dovra/night_summary.h"
#include "dovra/night_view.h"
#include "dovra/output_file.h"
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

QString SecondsText(const std::optional<std::int64_t>& seconds) {
  return seconds ? DurationText(static_cast<double>(*seconds)) : NoValue();
}

QString EventsText(const std::optional<double>& odi, const std::optional<std::size_t>& count) {
  if (!odi || !count) return NoValue();
  return QStringLiteral("%1 /h (%2)").arg(QString::number(*odi, 'f', 2)).arg(*count);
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

ChartData ChartOf(const Recording& rec, const RecordingSummary& summary) {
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
  const QString t90 =
      s.t90Seconds && s.t90Percent
          ? QStringLiteral("%1 (%2%)").arg(SecondsText(s.t90Seconds), Number(s.t90Percent, 1))
          : NoValue();
  const QString pulse_range = s.pulseMin && s.pulseMax
                                  ? QStringLiteral("%1 - %2").arg(*s.pulseMin).arg(*s.pulseMax)
                                  : NoValue();
  return {
      {Text(TextId::kViewFigureStart), ClockText(s.start)},
      {Text(TextId::kViewFigureEnd), ClockText(s.end)},
      {Text(TextId::kViewFigureRecords), QString::number(s.records)},
      {Text(TextId::kViewFigureInterval),
       s.intervalSeconds ? QStringLiteral("%1 s").arg(*s.intervalSeconds) : NoValue()},
      {Text(TextId::kViewFigureValidTime), SecondsText(s.validSpo2Seconds)},
      {Text(TextId::kViewFigureSpo2Mean), Number(s.spo2Mean, 1)},
      {Text(TextId::kViewFigureSpo2Min), Number(s.spo2Min)},
      {Text(TextId::kViewFigureT90), t90},
      {Text(TextId::kViewFigureOdi3), EventsText(s.odi3, s.desat3)},
      {Text(TextId::kViewFigureOdi4), EventsText(s.odi4, s.desat4)},
      {Text(TextId::kViewFigurePulseMean), Number(s.pulseMean, 1)},
      {Text(TextId::kViewFigurePulseRange), pulse_range},
      {Text(TextId::kViewFigureFingerOff), StatusText(s.fingerOff, s.intervalSeconds)},
      {Text(TextId::kViewFigureNotCalculated), StatusText(s.notCalculated, s.intervalSeconds)},
      {Text(TextId::kViewFigureProbeDisconnected),
       StatusText(s.probeDisconnected, s.intervalSeconds)},
  };
}

RecordingView ViewOf(const Recording& rec, const RecordingSummary& summary) {
  RecordingView view;
  view.index = rec.index;
  view.chart = ChartOf(rec, summary);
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
      .arg(kT90Threshold);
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
      return ExportOscarAsking(model, target, mayReplace);
    case kExportTimeline:
      if (Status written = WriteTimeline(model, target); !written) return written.error();
      return ExportReport{{target}, {}};
  }
  return Error{"Unknown export."};
}

}  // namespace dovra::view
