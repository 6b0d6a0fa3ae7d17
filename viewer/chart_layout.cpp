// SPDX-License-Identifier: MIT
// The chart's geometry: plots, value axes, time ticks, and every line, band and event in them.
#include "dovra/chart_layout.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

constexpr int kSpo2Threshold = 90;
constexpr double kMinimumSlotsShown = 10;
constexpr double kDatedStep = 6 * 3600;  // clock ticks this far apart or more show the date

// Time steps that fall on round clock times.
constexpr double kTimeSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
constexpr double kNumberSteps[] = {1,   2,    5,    10,   20,    50,    100,   200,
                                   500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};

ValueAxis Spo2Axis(const ChartData& data) {
  int lowest = 100;
  bool any = false;
  for (const ChartPoint& p : data.points) {
    if (p.spo2) {
      lowest = std::min(lowest, *p.spo2);
      any = true;
    }
  }
  ValueAxis axis;
  axis.max = 100;
  axis.min = any ? std::clamp((lowest - 1) / 10 * 10, 50, 80) : 80;
  return axis;
}

ValueAxis PulseAxis(const ChartData& data) {
  int lowest = 1000;
  int highest = 0;
  for (const ChartPoint& p : data.points) {
    if (p.pulse) {
      lowest = std::min(lowest, *p.pulse);
      highest = std::max(highest, *p.pulse);
    }
  }
  ValueAxis axis;
  if (highest == 0) {
    axis.min = 40;
    axis.max = 120;
  } else {
    axis.min = std::max(0, (lowest - 5) / 20 * 20);
    axis.max = (highest + 5 + 19) / 20 * 20;
  }
  return axis;
}

// Ticks at round values, far enough apart that their labels (`labelHeight` high) stand clear of
// one another on a low plot.
void AddValueTicks(ValueAxis& axis, const QRectF& plot, double labelHeight) {
  const int range = axis.max - axis.min;
  int step = range <= 30 ? 5 : range <= 120 ? (range <= 50 ? 10 : 20) : 40;
  for (int wider : {10, 20, 40, 50, 100, 200}) {
    if (plot.height() * step / range >= labelHeight * 1.1 || step >= range) break;
    step = std::max(step, wider);
  }
  for (int v = (axis.min + step - 1) / step * step; v <= axis.max; v += step) {
    const double y = plot.bottom() - plot.height() * (v - axis.min) / range;
    axis.ticks.push_back({y, QString::number(v)});
  }
}

double ChooseStep(const ChartData& data, double secondsPerLabel) {
  if (!data.intervalKnown) {
    for (double step : kNumberSteps) {
      if (step >= secondsPerLabel) return step;
    }
    return kNumberSteps[std::size(kNumberSteps) - 1];
  }
  for (double step : kTimeSteps) {
    if (step >= secondsPerLabel) return step;
  }
  // Longer than a day a tick: whole days.
  return std::ceil(secondsPerLabel / 86400) * 86400;
}

// The first tick time at or after `begin`: round clock times, round times since the start, or
// round record numbers (counted from 1).
double FirstTick(const ChartData& data, double begin, double step) {
  if (!data.intervalKnown) return std::max(step, std::ceil((begin + 1) / step) * step) - 1;
  const double origin = data.clockStart ? static_cast<double>(*data.clockStart) : 0;
  return std::ceil((origin + begin) / step) * step - origin;
}

std::vector<ValueLine> Lines(const ChartData& data, const ChartLayout& layout,
                             std::optional<int> ChartPoint::*member, bool spo2) {
  std::vector<ValueLine> lines;
  if (data.points.empty()) return lines;
  const double iv = data.intervalSeconds;
  const auto last = static_cast<double>(data.points.size() - 1);
  const auto firstIndex = static_cast<std::size_t>(
      std::clamp(std::floor(layout.window.beginSeconds / iv) - 1, 0.0, last));
  const auto lastIndex =
      static_cast<std::size_t>(std::clamp(std::ceil(layout.window.endSeconds / iv) + 1, 0.0, last));
  ValueLine run;
  for (std::size_t i = firstIndex; i <= lastIndex; ++i) {
    const std::optional<int>& value = data.points[i].*member;
    if (!value) {
      if (!run.isEmpty()) lines.push_back(std::move(run));
      run = ValueLine();
      continue;
    }
    const double y = spo2 ? layout.YOfSpo2(*value) : layout.YOfPulse(*value);
    run.append(QPointF(layout.XOf(data.TimeOf(i)), y));
  }
  if (!run.isEmpty()) lines.push_back(std::move(run));
  return lines;
}

// The part of [x0, x1] inside the plot's width, or none.
std::optional<std::pair<double, double>> ClipX(const QRectF& plot, double x0, double x1) {
  const double left = std::max(x0, plot.left());
  const double right = std::min(x1, plot.right());
  if (right <= left) return std::nullopt;
  return std::make_pair(left, right);
}

QRectF Across(const QRectF& plot, std::pair<double, double> x) {
  return QRectF(QPointF(x.first, plot.top()), QPointF(x.second, plot.bottom()));
}

std::vector<EventShape> EventShapes(const ChartData& data, const ChartLayout& layout,
                                    const ChartMetrics& m) {
  std::vector<EventShape> shapes;
  const QRectF& plot = layout.spo2Plot;
  for (std::size_t i = 0; i < data.events.size(); ++i) {
    const Desaturation& event = data.events[i];
    const auto x = ClipX(plot, layout.XOf(static_cast<double>(event.startSeconds)),
                         layout.XOf(static_cast<double>(event.endSeconds)));
    if (!x) continue;
    const double top = layout.YOfSpo2(event.baseline);
    const double bottom = layout.YOfSpo2(event.nadir);
    // At least two units wide, so that a short event stays visible on a whole night.
    const double right = std::max(x->second, x->first + m.unit * 2);
    shapes.push_back(
        {QRectF(QPointF(x->first, top), QPointF(right, bottom)),
         QRectF(QPointF(x->first, plot.bottom() - m.unit * 5), QPointF(right, plot.bottom())),
         QLineF(x->first, top, x->second, top), i});
  }
  return shapes;
}

std::vector<BandShape> BandShapes(const ChartData& data, const ChartLayout& layout) {
  std::vector<BandShape> shapes;
  for (const Band& band : data.bands) {
    const auto x = ClipX(layout.spo2Plot, layout.XOf(band.span.beginSeconds),
                         layout.XOf(band.span.endSeconds));
    if (!x) continue;
    shapes.push_back({band.kind, Across(layout.spo2Plot, *x), Across(layout.pulsePlot, *x)});
  }
  return shapes;
}

QString TimeTitle(const Texts& texts, const ChartData& data) {
  if (!data.intervalKnown) return Text(texts, TextId::kViewRecordAxis);
  return data.clockStart ? Text(texts, TextId::kViewClockAxis)
                         : Text(texts, TextId::kViewRelativeAxis);
}

}  // namespace

double ChartLayout::XOf(double t) const {
  return spo2Plot.left() + spo2Plot.width() * (t - window.beginSeconds) / window.Length();
}

double ChartLayout::TimeAtX(double x) const {
  return window.beginSeconds + window.Length() * (x - spo2Plot.left()) / spo2Plot.width();
}

double ChartLayout::YOfSpo2(double value) const {
  return spo2Plot.bottom() -
         spo2Plot.height() * (value - spo2Axis.min) / (spo2Axis.max - spo2Axis.min);
}

double ChartLayout::YOfPulse(double value) const {
  return pulsePlot.bottom() -
         pulsePlot.height() * (value - pulseAxis.min) / (pulseAxis.max - pulseAxis.min);
}

QString TimeLabel(const ChartData& data, double t, double stepSeconds) {
  const auto whole = static_cast<std::int64_t>(std::llround(t));
  if (!data.intervalKnown) return QString::number(whole + 1);
  if (data.clockStart) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(*data.clockStart + whole, QTimeZone::utc());
    // Ticks hours apart on a recording of days carry the date, as the times repeat.
    if (stepSeconds >= kDatedStep) return at.toString(QStringLiteral("MM-dd HH:mm"));
    return at.toString(stepSeconds < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
  }
  const std::int64_t hours = whole / 3600;
  const std::int64_t minutes = whole / 60 % 60;
  QString text = QStringLiteral("%1:%2").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
  if (stepSeconds < 60) text += QStringLiteral(":%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
  return text;
}

TimeSpan WholeRecording(const ChartData& data) {
  return {0, std::max(data.Duration(), data.intervalSeconds)};
}

TimeSpan ZoomWindow(const ChartData& data, TimeSpan window, double factor, double anchor) {
  const TimeSpan whole = WholeRecording(data);
  const double shortest = std::min(whole.Length(), kMinimumSlotsShown * data.intervalSeconds);
  const double length = std::clamp(window.Length() * factor, shortest, whole.Length());
  anchor = std::clamp(anchor, window.beginSeconds, window.endSeconds);
  double begin = anchor - (anchor - window.beginSeconds) * length / window.Length();
  begin = std::clamp(begin, whole.beginSeconds, whole.endSeconds - length);
  return {begin, begin + length};
}

TimeSpan PanWindow(const ChartData& data, TimeSpan window, double deltaSeconds) {
  const TimeSpan whole = WholeRecording(data);
  const double begin = std::clamp(window.beginSeconds + deltaSeconds, whole.beginSeconds,
                                  whole.endSeconds - window.Length());
  return {begin, begin + window.Length()};
}

ChartLayout LayOutChart(const Texts& texts, const ChartData& data, TimeSpan window,
                        const QRectF& area, const ChartMetrics& m, std::optional<int> spo2Floor) {
  ChartLayout layout;
  layout.window = window.Length() > 0 ? window : WholeRecording(data);
  layout.timeTitle = TimeTitle(texts, data);

  const double left = area.left() + m.digitWidth * 4 + m.unit * 10;
  const double right = area.right() - m.unit * 14;
  const double top =
      area.top() + m.textHeight * (1.6 + kLegendRowStep * std::max(0, m.legendRows - 1));
  const double bottom = area.bottom() - m.textHeight * 2.9;
  const double gap = m.textHeight * 2.0;
  const double plots = std::max(0.0, bottom - top - gap);
  const double spo2Height = plots * 0.6;
  layout.spo2Plot = QRectF(QPointF(left, top), QPointF(right, top + spo2Height));
  layout.pulsePlot = QRectF(QPointF(left, top + spo2Height + gap), QPointF(right, bottom));

  layout.spo2Axis = Spo2Axis(data);
  if (spo2Floor) layout.spo2Axis.min = *spo2Floor;
  layout.pulseAxis = PulseAxis(data);
  AddValueTicks(layout.spo2Axis, layout.spo2Plot, m.textHeight);
  AddValueTicks(layout.pulseAxis, layout.pulsePlot, m.textHeight);

  const double y90 = layout.YOfSpo2(kSpo2Threshold);
  layout.line90 = QLineF(layout.spo2Plot.left(), y90, layout.spo2Plot.right(), y90);

  layout.spo2Lines = Lines(data, layout, &ChartPoint::spo2, true);
  layout.pulseLines = Lines(data, layout, &ChartPoint::pulse, false);

  layout.events = EventShapes(data, layout, m);
  layout.bands = BandShapes(data, layout);

  const double labelWidth = m.digitWidth * 10;
  const double secondsPerLabel =
      labelWidth * layout.window.Length() / std::max(1.0, layout.spo2Plot.width());
  const double step = ChooseStep(data, secondsPerLabel);
  // On record numbers the last tick is the last record, not the end of its slot.
  const double lastTick =
      data.intervalKnown ? layout.window.endSeconds
                         : std::min(layout.window.endSeconds, data.TimeOf(data.points.size()) - 1);
  for (double t = FirstTick(data, layout.window.beginSeconds, step); t <= lastTick + 1e-9;
       t += step) {
    layout.timeTicks.push_back({layout.XOf(t), TimeLabel(data, t, step)});
  }
  return layout;
}

}  // namespace dovra::view
