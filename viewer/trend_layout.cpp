// SPDX-License-Identifier: MIT
// The trend's geometry: a day a column, the values of each panel on a scale from the data.
#include "dovra/trend_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dovra::view {

using namespace std::chrono;

namespace {

constexpr double kLeft = 56, kRight = 16, kTop = 10, kBottom = 28, kGap = 18;

std::optional<double> ValueOf(const TrendNight& n, TrendSeriesKind kind) {
  switch (kind) {
    case TrendSeriesKind::kOdi3:
      return n.odi3;
    case TrendSeriesKind::kOdi4:
      return n.odi4;
    case TrendSeriesKind::kT90:
      return n.t90Percent;
    case TrendSeriesKind::kSpo2Mean:
      return n.spo2Mean;
    case TrendSeriesKind::kSpo2Min:
      return n.spo2Min;
  }
  return std::nullopt;
}

int PanelOf(TrendSeriesKind kind) {
  switch (kind) {
    case TrendSeriesKind::kOdi3:
    case TrendSeriesKind::kOdi4:
      return 0;
    case TrendSeriesKind::kT90:
      return 1;
    default:
      return 2;
  }
}

// A round upper end for a scale from zero.
double NiceTop(double highest, double least) {
  const double top = std::max(highest, least);
  for (double step : {1.0, 2.0, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0, 200.0, 500.0, 1000.0}) {
    if (top <= step) return step;
  }
  return std::ceil(top / 1000.0) * 1000.0;
}

QString DateText(sys_days day) {
  const year_month_day d{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return QString::fromLatin1(text);
}

}  // namespace

double TrendLayout::XOf(year_month_day night) const {
  const double day = static_cast<double>((sys_days{night} - first).count());
  return panels[0].left() + (day + 0.5) * dayWidth;
}

double TrendLayout::YOf(int panel, double value) const {
  const QRectF& r = panels[static_cast<std::size_t>(panel)];
  const double t = top[static_cast<std::size_t>(panel)],
               b = bottom[static_cast<std::size_t>(panel)];
  const double clamped = std::clamp(value, b, t);
  return r.bottom() - (clamped - b) / (t - b) * r.height();
}

TrendLayout LayOutTrend(const std::vector<TrendNight>& input, QSizeF size) {
  TrendLayout layout;
  std::vector<TrendNight> nights;
  for (const TrendNight& n : input) {
    if (n.night.ok()) nights.push_back(n);
  }
  std::stable_sort(nights.begin(), nights.end(), [](const TrendNight& a, const TrendNight& b) {
    return sys_days{a.night} < sys_days{b.night};
  });
  const double height = (size.height() - kTop - kBottom - 2 * kGap) / kTrendPanels;
  for (int p = 0; p < kTrendPanels; ++p) {
    layout.panels[static_cast<std::size_t>(p)] =
        QRectF(kLeft, kTop + p * (height + kGap), std::max(1.0, size.width() - kLeft - kRight),
               std::max(1.0, height));
  }
  if (nights.empty()) return layout;
  layout.first = sys_days{nights.front().night};
  layout.last = sys_days{nights.back().night};
  const double days = static_cast<double>((layout.last - layout.first).count()) + 1;
  layout.dayWidth = layout.panels[0].width() / days;

  double odi = 0, t90 = 0, lowest = 100;
  for (const TrendNight& n : nights) {
    odi = std::max({odi, n.odi3.value_or(0), n.odi4.value_or(0)});
    t90 = std::max(t90, n.t90Percent.value_or(0));
    lowest = std::min({lowest, n.spo2Min.value_or(100), n.spo2Mean.value_or(100)});
  }
  layout.top = {NiceTop(odi, 5), NiceTop(t90, 5), 100};
  layout.bottom = {0, 0, std::max(0.0, std::floor(std::min(lowest, 90.0) / 5) * 5)};

  for (TrendSeriesKind kind :
       {TrendSeriesKind::kOdi3, TrendSeriesKind::kOdi4, TrendSeriesKind::kT90,
        TrendSeriesKind::kSpo2Mean, TrendSeriesKind::kSpo2Min}) {
    TrendSeries series{kind, PanelOf(kind), {}, {}, {}};
    std::optional<sys_days> previous;
    for (const TrendNight& n : nights) {
      const std::optional<double> value = ValueOf(n, kind);
      if (!value) {
        previous.reset();  // a night without the figure breaks the line too
        continue;
      }
      const QPointF point(layout.XOf(n.night), layout.YOf(series.panel, *value));
      const sys_days day{n.night};
      if (!previous || (day - *previous).count() > 1) series.strokes.emplace_back();
      series.strokes.back().push_back(point);
      series.points.push_back(point);
      series.ids.push_back(n.id);
      previous = day;
    }
    layout.series.push_back(std::move(series));
  }

  // Date labels at least 90 pixels apart, on whole days.
  const int every = std::max(1, static_cast<int>(std::ceil(90.0 / layout.dayWidth)));
  for (sys_days day = layout.first; day <= layout.last; day += std::chrono::days{every}) {
    layout.ticks.push_back({layout.XOf(year_month_day{day}), DateText(day)});
  }
  return layout;
}

std::optional<double> DateAxis::XOf(year_month_day night) const {
  const sys_days day{night};
  for (const Run& run : runs) {
    if (day >= run.first && day <= run.last) {
      return run.left + (static_cast<double>((day - run.first).count()) + 0.5) * dayWidth;
    }
  }
  return std::nullopt;
}

std::vector<TrendTick> DateAxis::Ticks(double labelWidth) const {
  std::vector<TrendTick> ticks;
  if (dayWidth <= 0) return ticks;
  int every = 1;
  for (int step : {1, 2, 7, 14, 28, 56, 91, 182, 364}) {
    every = step;
    if (step * dayWidth >= labelWidth) break;
  }
  for (const Run& run : runs) {
    for (sys_days day = run.first; day <= run.last; day += days{every}) {
      const double x = *XOf(year_month_day{day});
      if (!ticks.empty() && x - ticks.back().x < labelWidth) continue;
      ticks.push_back({x, DateText(day)});
    }
  }
  return ticks;
}

DateAxis LayOutDateAxis(std::vector<year_month_day> nights, double left, double width,
                        double breakWidth) {
  DateAxis axis;
  std::erase_if(nights, [](const year_month_day& d) { return !d.ok(); });
  std::sort(nights.begin(), nights.end(), [](const year_month_day& a, const year_month_day& b) {
    return sys_days{a} < sys_days{b};
  });
  nights.erase(std::unique(nights.begin(), nights.end()), nights.end());
  if (nights.empty()) return axis;
  std::int64_t dayCount = 0;
  for (const year_month_day& n : nights) {
    const sys_days day{n};
    if (axis.runs.empty() || (day - axis.runs.back().last).count() > kLongestDrawnGapDays) {
      if (!axis.runs.empty())
        dayCount += (axis.runs.back().last - axis.runs.back().first).count() + 1;
      axis.runs.push_back({day, day, 0});
    }
    axis.runs.back().last = day;
  }
  dayCount += (axis.runs.back().last - axis.runs.back().first).count() + 1;
  const double breaks = breakWidth * static_cast<double>(axis.runs.size() - 1);
  axis.dayWidth = std::max(0.0, width - breaks) / static_cast<double>(dayCount);
  double x = left;
  for (std::size_t i = 0; i < axis.runs.size(); ++i) {
    if (i > 0) {
      axis.breaks.push_back(x + breakWidth / 2);
      x += breakWidth;
    }
    axis.runs[i].left = x;
    x += static_cast<double>((axis.runs[i].last - axis.runs[i].first).count() + 1) * axis.dayWidth;
  }
  return axis;
}

double RoundStep(double highest, int most) {
  most = std::max(1, most);
  for (double scale = 1e-3;; scale *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (highest <= m * scale * most) return m * scale;
    }
    if (scale > 1e12) return scale;
  }
}

}  // namespace dovra::view
