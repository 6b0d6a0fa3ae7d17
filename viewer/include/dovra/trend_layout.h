// SPDX-License-Identifier: MIT
// Where the trend over the nights draws what: three panels (ODI3 and ODI4, T90 %, mean and
// lowest SpO2) over one axis of dates, a point a night, the line broken where a night is missing.
// Pure geometry, so that the tests measure it without a screen.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace dovra::view {

struct TrendNight {
  std::int64_t id = 0;
  std::chrono::year_month_day night;
  std::optional<double> odi3, odi4, t90Percent, spo2Mean, spo2Min;
};

enum class TrendSeriesKind { kOdi3, kOdi4, kT90, kSpo2Mean, kSpo2Min };
inline constexpr int kTrendPanels = 3;

struct TrendSeries {
  TrendSeriesKind kind;
  int panel = 0;
  std::vector<QPointF> points;                // one a night that has the figure
  std::vector<std::int64_t> ids;              // the night of each point
  std::vector<std::vector<QPointF>> strokes;  // runs of points on consecutive dates
};

struct TrendTick {
  double x = 0;
  QString label;  // "2025-03-14"
};

struct TrendLayout {
  std::array<QRectF, kTrendPanels> panels;
  std::array<double, kTrendPanels> top{}, bottom{};  // each panel's value range
  std::vector<TrendSeries> series;
  std::vector<TrendTick> ticks;
  std::chrono::sys_days first{}, last{};
  double XOf(std::chrono::year_month_day night) const;
  double YOf(int panel, double value) const;
  double dayWidth = 0;
};

// The nights without a date (no clock times) are left out.
TrendLayout LayOutTrend(const std::vector<TrendNight>& nights, QSizeF size);

// A date axis for nights: a day a step within a run of nights, and a gap of more than
// kLongestDrawnGapDays between two nights drawn as a break of fixed width, so that nights years
// apart do not squash the others into a line.
inline constexpr int kLongestDrawnGapDays = 14;
struct DateAxis {
  struct Run {
    std::chrono::sys_days first, last;
    double left = 0;  // x of the first day's left edge
  };
  std::vector<Run> runs;       // in date order
  std::vector<double> breaks;  // x of the middle of each break between two runs
  double dayWidth = 0;
  // The middle of the day's column; none for a day outside every run.
  std::optional<double> XOf(std::chrono::year_month_day night) const;
  // Date labels that do not run into one another: each run's first day, then every so many days.
  std::vector<TrendTick> Ticks(double labelWidth) const;
};
// The axis of these dates (in any order; repeated ones once) across [left, left + width].
DateAxis LayOutDateAxis(std::vector<std::chrono::year_month_day> nights, double left, double width,
                        double breakWidth);

// A round step for a value axis from 0 to at least `highest`: 1, 2 or 5 x 10^n, so that no more
// than `most` steps are needed.
double RoundStep(double highest, int most);

}  // namespace dovra::view
