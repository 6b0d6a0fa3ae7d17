// SPDX-License-Identifier: MIT
// Fills the viewer's night view from the night library's model and summary; the only file of
// the viewer that reads the model.
#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "dovra/night.h"
#include "dovra/night_summary.h"
#include "dovra/night_view.h"
#include "dovra/replacing_file.h"
#include "dovra/sleep_period.h"
#include "dovra/viewer_export.h"
#include "dovra/viewer_texts.h"
#include "window_parts.h"

namespace dovra::view {

namespace {

constexpr unsigned kChartDepth = kEventDrop;  // every event in the list is 3 or more deep

QString NoValue(const Texts& texts) {
  return Text(texts, TextId::kViewNoValue);
}

QString ClockText(const Texts& texts, const std::optional<ClockTime>& time) {
  if (!time) return NoValue(texts);
  const QDateTime at =
      QDateTime::fromSecsSinceEpoch(time->time_since_epoch().count(), QTimeZone::utc());
  return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

template <typename T>
QString Number(const Texts& texts, const std::optional<T>& value, int decimals = 0) {
  if (!value) return NoValue(texts);
  return QString::number(static_cast<double>(*value), 'f', decimals);
}

// The value with its unit ("95.2 %", "60.2 /min"), or the "no value" text.
template <typename T>
QString WithUnit(const Texts& texts, const std::optional<T>& value, int decimals,
                 const QString& unit) {
  if (!value) return NoValue(texts);
  return Number(texts, value, decimals) + QLatin1Char(' ') + unit;
}

QString Percent() {
  return QStringLiteral("%");
}

QString SecondsText(const Texts& texts, const std::optional<std::int64_t>& seconds) {
  return seconds ? DurationText(static_cast<double>(*seconds)) : NoValue(texts);
}

// "0:01:00 (0.2 %)": a time and its share of the valid SpO2 time.
QString TimeAndShare(const Texts& texts, const std::optional<std::int64_t>& seconds,
                     const std::optional<double>& percent) {
  if (!seconds) return NoValue(texts);
  if (!percent) return SecondsText(texts, seconds);
  return QStringLiteral("%1 (%2 %)").arg(SecondsText(texts, seconds), Number(texts, percent, 1));
}

QString EventsText(const Texts& texts, const std::optional<double>& odi,
                   const std::optional<std::size_t>& count) {
  if (!odi || !count) return NoValue(texts);
  return QStringLiteral("%1 %2 (%3)")
      .arg(QString::number(*odi, 'f', 2), Text(texts, TextId::kViewUnitPerHour))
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
  chart.intervalKnown = rec.intervalSeconds.has_value();
  chart.intervalSeconds = chart.intervalKnown ? *rec.intervalSeconds : 1.0;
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
          chart.bands.back().span.endSeconds == begin) {
        chart.bands.back().span.endSeconds = begin + chart.intervalSeconds;
      } else {
        chart.bands.push_back({*band, {begin, begin + chart.intervalSeconds}});
      }
    }
  }
  chart.events = summary.events;
  chart.eventDepth = kChartDepth;
  if (rec.HasClockTimes()) chart.clockStart = rec.Start()->time_since_epoch().count();
  return chart;
}

ChartData ChartOfPeriod(const std::vector<Recording>& pieces, const RecordingSummary& summary) {
  ChartData chart = ChartOfRecording(pieces.front(), summary);
  const std::optional<ClockTime> first = pieces.front().Start();
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const ChartData piece = ChartOfRecording(pieces[k], summary);
    // The slot of the piece's first record, at its distance from the first start.
    std::size_t at = chart.points.size();
    if (first && pieces[k].Start() && chart.intervalKnown) {
      const double offset = static_cast<double>((*pieces[k].Start() - *first).count());
      at = std::max(at, static_cast<std::size_t>(std::llround(offset / chart.intervalSeconds)));
    }
    chart.points.resize(at);
    const double shift = chart.TimeOf(at);
    chart.points.insert(chart.points.end(), piece.points.begin(), piece.points.end());
    for (Band band : piece.bands) {
      band.span.beginSeconds += shift;
      band.span.endSeconds += shift;
      chart.bands.push_back(band);
    }
  }
  return chart;
}

std::vector<Figure> FiguresOf(const Texts& texts, const RecordingSummary& s) {
  return FiguresOf(texts, s, AssessFigures(s.validSpo2Seconds, s.intervalSeconds));
}

std::vector<Figure> FiguresOf(const Texts& texts, const RecordingSummary& s,
                              const Assessment& assessment) {
  const QString pulse = Text(texts, TextId::kViewUnitPulse);
  const QString pulseRange =
      s.pulseMin && s.pulseMax
          ? QStringLiteral("%1 - %2 %3").arg(*s.pulseMin).arg(*s.pulseMax).arg(pulse)
          : NoValue(texts);
  const auto nadir = [&texts](int depth) {
    return Text(texts, TextId::kViewFigureNadirMean).arg(depth);
  };
  const auto longest = [&texts](int depth) {
    return Text(texts, TextId::kViewFigureLongestEvent).arg(depth);
  };
  // An SpO2 figure of a night without valid SpO2, or an ODI under an hour of it, says nothing.
  const QString notAssessable = Text(texts, TextId::kViewNotAssessable);
  const auto spo2 = [&](const QString& value) { return assessment.spo2 ? value : notAssessable; };
  const auto odi = [&](const QString& value) {
    return assessment.spo2 && assessment.odi ? value : notAssessable;
  };
  QString prolonged = NoValue(texts);
  if (s.desatProlonged && s.desatProlongedSeconds) {
    prolonged = QStringLiteral("%1 (%2)")
                    .arg(*s.desatProlonged)
                    .arg(DurationText(static_cast<double>(*s.desatProlongedSeconds)));
  }
  return {
      {Text(texts, TextId::kViewFigureStart), ClockText(texts, s.start)},
      {Text(texts, TextId::kViewFigureEnd), ClockText(texts, s.end)},
      {Text(texts, TextId::kViewFigureRecordingTime), SecondsText(texts, s.recordingSeconds)},
      {Text(texts, TextId::kViewFigureValidTime),
       TimeAndShare(texts, s.validSpo2Seconds, s.validPercent)},
      {Text(texts, TextId::kViewFigureArtefact), SecondsText(texts, s.artefactSeconds)},
      {Text(texts, TextId::kViewFigureRecords), QString::number(s.records)},
      {Text(texts, TextId::kViewFigureInterval),
       s.intervalSeconds ? QStringLiteral("%1 s").arg(*s.intervalSeconds) : NoValue(texts)},
      {Text(texts, TextId::kViewFigureSpo2Mean), spo2(WithUnit(texts, s.spo2Mean, 1, Percent()))},
      {Text(texts, TextId::kViewFigureSpo2Median),
       spo2(WithUnit(texts, s.spo2Median, 1, Percent()))},
      {Text(texts, TextId::kViewFigureSpo2Min), spo2(WithUnit(texts, s.spo2Min, 0, Percent()))},
      {Text(texts, TextId::kViewFigureT90), spo2(TimeAndShare(texts, s.t90Seconds, s.t90Percent))},
      {Text(texts, TextId::kViewFigureT88), spo2(TimeAndShare(texts, s.t88Seconds, s.t88Percent))},
      {Text(texts, TextId::kViewFigureT88Longest), spo2(SecondsText(texts, s.t88LongestSeconds))},
      {Text(texts, TextId::kViewFigureOdi3), odi(EventsText(texts, s.odi3, s.desat3))},
      {nadir(3), spo2(WithUnit(texts, s.stats3.nadirMean, 1, Percent()))},
      {longest(3), spo2(SecondsText(texts, s.stats3.longestSeconds))},
      {Text(texts, TextId::kViewFigureOdi4), odi(EventsText(texts, s.odi4, s.desat4))},
      {nadir(4), spo2(WithUnit(texts, s.stats4.nadirMean, 1, Percent()))},
      {longest(4), spo2(SecondsText(texts, s.stats4.longestSeconds))},
      {Text(texts, TextId::kViewFigureProlonged), spo2(prolonged)},
      {Text(texts, TextId::kViewFigurePulseMean), WithUnit(texts, s.pulseMean, 1, pulse)},
      {Text(texts, TextId::kViewFigurePulseRange), pulseRange},
      {Text(texts, TextId::kViewFigurePulseBelow40), SecondsText(texts, s.pulseBelow40Seconds)},
      {Text(texts, TextId::kViewFigurePulseAbove100), SecondsText(texts, s.pulseAbove100Seconds)},
      {Text(texts, TextId::kViewFigureFingerOff), StatusText(s.fingerOff, s.intervalSeconds)},
      {Text(texts, TextId::kViewFigureNotCalculated),
       StatusText(s.notCalculated, s.intervalSeconds)},
      {Text(texts, TextId::kViewFigureProbeDisconnected),
       StatusText(s.probeDisconnected, s.intervalSeconds)},
  };
}

QStringList QualityMarks(const Texts& texts, const Assessment& assessment) {
  QStringList marks;
  if (assessment.shortNight) marks.push_back(Text(texts, TextId::kViewShortNightMark));
  if (assessment.coarse) marks.push_back(Text(texts, TextId::kViewCoarseIntervalMark));
  return marks;
}

namespace {

RecordingView ViewOf(const Texts& texts, const Recording& rec, const RecordingSummary& summary) {
  RecordingView view;
  view.index = rec.index;
  view.chart = ChartOfRecording(rec, summary);
  view.start = ClockText(texts, summary.start);
  view.end = ClockText(texts, summary.end);
  view.figures = FiguresOf(texts, summary);
  const std::optional<std::int64_t> duration = rec.Duration();
  view.row = {
      QString::number(rec.index),
      view.start,
      duration ? DurationText(static_cast<double>(*duration)) : NoValue(texts),
      summary.intervalSeconds ? QStringLiteral("%1 s").arg(*summary.intervalSeconds)
                              : NoValue(texts),
      Number(texts, summary.odi3, 2),
      summary.t90Percent ? Number(texts, summary.t90Percent, 1) + QLatin1Char('%') : NoValue(texts),
      Number(texts, summary.spo2Min)};
  const Assessment assessment = AssessFigures(summary.validSpo2Seconds, summary.intervalSeconds);
  const QString notAssessable = Text(texts, TextId::kViewNotAssessableShort);
  if (!assessment.spo2) {
    for (const Column c : {kColOdi3, kColT90, kColSpo2Min}) view.row[c] = notAssessable;
  } else if (!assessment.odi) {
    view.row[kColOdi3] = notAssessable;
  }
  QStringList notes;
  if (!rec.intervalSeconds) {
    notes.push_back(Text(texts, TextId::kViewNoIntervalNote));
  } else if (!rec.HasClockTimes()) {
    notes.push_back(Text(texts, TextId::kViewNoClockNote));
  }
  notes += QualityMarks(texts, assessment);
  view.note = notes.join(QLatin1Char('\n'));
  return view;
}

}  // namespace

QString MethodText(const Texts& texts) {
  return Text(texts, TextId::kViewMethod)
      .arg(kLowestValidSpo2)
      .arg(kHighestValidSpo2)
      .arg(kLongestShortGapSeconds)
      .arg(kBaselineWindowSeconds)
      .arg(kShortestEventSeconds)
      .arg(kLongestEventSeconds)
      .arg(kT90Threshold)
      .arg(kT88Threshold);
}

RecordingView ViewOfRecording(const Texts& texts, const Recording& recording) {
  return ViewOf(texts, recording, SummarizeRecording(recording));
}

RecordingView ViewOfPeriod(const Texts& texts, const std::vector<Recording>& pieces) {
  std::vector<const Recording*> refs;
  for (const Recording& r : pieces) refs.push_back(&r);
  const RecordingSummary summary = SummarizePeriod(refs);
  RecordingView view = ViewOf(texts, pieces.front(), summary);
  view.chart = ChartOfPeriod(pieces, summary);
  if (summary.start && summary.end) {
    view.row[2] = DurationText(static_cast<double>((*summary.end - *summary.start).count()));
  }
  return view;
}

Result<NightView> OpenNightFile(const Texts& texts, const std::filesystem::path& path) {
  Result<Night> night = ReadNight(path);
  if (!night) return night.error();
  const NightSummary summary = Summarize(*night);
  NightView view;
  view.sourcePath = std::filesystem::absolute(path);
  view.source = TextOf(view.sourcePath);
  for (std::size_t i = 0; i < night->recordings.size(); ++i) {
    view.recordings.push_back(ViewOf(texts, night->recordings[i], summary.recordings.at(i)));
  }
  view.night = std::make_shared<const Night>(std::move(night.value()));
  return view;
}

Result<ExportReport> ExportNight(const NightView& night, ExportKind kind,
                                 const std::filesystem::path& target,
                                 const ReplaceQuestion& mayReplace) {
  if (!night.night) return Error{"There is no night to export."};
  const Night& model = *night.night;
  // The night's own file is never written over, through a link in the folder either.
  std::vector<FileRole> others;
  if (!night.sourcePath.empty()) others.push_back({night.sourcePath, "the night"});
  switch (kind) {
    case kExportEdf:
      return ExportEdfFiles(model, target, mayReplace, others);
    case kExportOscar:
      return ExportOscar(model, target, mayReplace, others);
    case kExportTimeline:
      if (Status written = WriteTimeline(model, target); !written) return written.error();
      return ExportReport{{target}, {}};
  }
  return Error{"Unknown export."};
}

}  // namespace dovra::view
