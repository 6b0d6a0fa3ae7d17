// SPDX-License-Identifier: MIT
// Where each part of a recording's chart goes inside a rectangle: the plots, the value lines
// with their gaps, the 90% line, the desaturations, the status bands and the axes. The one
// painter draws exactly this, on a widget, a picture or a PDF page, so the geometry is what
// the tests check.
#pragma once

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "dovra/chart_data.h"
#include "dovra/texts.h"

namespace dovra::view {

// Sizes of the device the chart is drawn on, in its own units.
struct ChartMetrics {
  double unit = 1;         // one screen pixel: line widths and small gaps
  double textHeight = 14;  // the height of a line of axis text
  double digitWidth = 7;   // the width of one digit of axis text
  int legendRows = 1;      // the rows of legend above the SpO2 plot
};

// How far apart the legend's rows are, in text heights.
inline constexpr double kLegendRowStep = 1.2;

struct Tick {
  double pos = 0;  // x for time ticks, y for value ticks
  QString label;
};

struct ValueAxis {
  int min = 0;
  int max = 100;
  std::vector<Tick> ticks;
};

struct BandShape {
  BandKind kind;
  QRectF spo2Rect;   // the band across the SpO2 plot
  QRectF pulseRect;  // and across the pulse plot
};

struct EventShape {
  QRectF drop;            // the event's time, from its reference down to its nadir
  QRectF mark;            // its time on a strip along the SpO2 plot's foot, seen at any zoom
  QLineF reference;       // the reference SpO2 over the event's time
  std::size_t index = 0;  // into ChartData::events
};

// A run of consecutive valid values; a run of one value is one point.
using ValueLine = QPolygonF;

struct ChartLayout {
  TimeSpan window;  // the time shown, in seconds from the first record
  QRectF spo2Plot;
  QRectF pulsePlot;
  ValueAxis spo2Axis;
  ValueAxis pulseAxis;
  std::vector<ValueLine> spo2Lines;
  std::vector<ValueLine> pulseLines;
  QLineF line90;
  std::vector<EventShape> events;
  std::vector<BandShape> bands;
  std::vector<Tick> timeTicks;
  QString timeTitle;  // says whether the axis is clock time, relative time or record numbers

  double XOf(double t) const;
  double TimeAtX(double x) const;
  double YOfSpo2(double value) const;
  double YOfPulse(double value) const;
};

// The whole recording, or a part of it at least one slot long, inside `area`. The SpO2 axis runs
// from `spo2Floor` to 100 where it is given (the report: one axis for all its pages), else from
// what the data needs.
ChartLayout LayOutChart(const Texts& texts, const ChartData& data, TimeSpan window,
                        const QRectF& area, const ChartMetrics& metrics,
                        std::optional<int> spo2Floor = std::nullopt);

// The window after zooming by `factor` (< 1 zooms in) around time `anchor`, kept inside the
// recording and at least a few slots long.
TimeSpan ZoomWindow(const ChartData& data, TimeSpan window, double factor, double anchor);
// The window moved by `deltaSeconds`, kept inside the recording.
TimeSpan PanWindow(const ChartData& data, TimeSpan window, double deltaSeconds);
TimeSpan WholeRecording(const ChartData& data);

// A time on the chart's axis as its label would write it ("23:50", "1:30" or "120").
QString TimeLabel(const ChartData& data, double t, double stepSeconds);

}  // namespace dovra::view
