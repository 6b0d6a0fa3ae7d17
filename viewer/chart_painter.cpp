// SPDX-License-Identifier: MIT
// Draws a chart layout with QPainter, whatever the device: widget, QImage or QPdfWriter.
#include "dovra/chart_painter.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <set>
#include <vector>

#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

// Turns a finished chart layout into QPainter calls and works out how many rows the legend needs.
// A caller first builds ChartMetrics for its device, then has LayOutChartAndLegend compute the
// layout, which also stores the row count in those metrics. PaintChart must get the same metrics
// and data, because it places the legend a second time and counts on landing on the same rows.
// Sizes are multiples of the metrics' unit, digit width and text height, so the same code fits a
// screen or a PDF page.
const QColor kSpo2Colour(0x1f, 0x5f, 0xbf);
const QColor kPulseColour(0xb0, 0x30, 0x30);
const QColor k90Colour(0xd0, 0x60, 0x00);
// The fourth component is alpha: 0x60 is 96 of 255, about 38 % opaque, so a band painted
// underneath still shows through an event.
const QColor kEventColour(0xff, 0xa0, 0x20, 0x60);
const QColor kEventEdge(0xd0, 0x70, 0x00);
const QColor kGridColour(0xe0, 0xe0, 0xe0);
const QColor kAxisColour(0x60, 0x60, 0x60);
const QColor kTextColour(0x20, 0x20, 0x20);

// Draws the grid and the value labels but not the border, which PaintChart adds after the curves.
// The value ticks belong to one plot, while the time ticks come from the shared layout, so the
// vertical lines of both plots stand at the same x.
void PaintPlotFrame(QPainter& p, const QRectF& plot, const ValueAxis& axis,
                    const ChartLayout& layout, const ChartMetrics& m) {
  p.setPen(QPen(kGridColour, m.unit));
  for (const Tick& tick : axis.ticks)
    p.drawLine(QLineF(plot.left(), tick.pos, plot.right(), tick.pos));
  for (const Tick& tick : layout.timeTicks)
    p.drawLine(QLineF(tick.pos, plot.top(), tick.pos, plot.bottom()));
  p.setPen(kTextColour);
  for (const Tick& tick : axis.ticks) {
    // The label box is four digits wide and ends six units left of the plot, centred on its tick.
    // With a plot at x = 50, digits 8 wide and a unit of 1, it runs from 12 to 44.
    const QRectF box(plot.left() - m.digitWidth * 4 - m.unit * 6, tick.pos - m.textHeight / 2,
                     m.digitWidth * 4, m.textHeight);
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, tick.label);
  }
}

// Expects the caller to have set the clip to the plot. It changes the painter's pen and brush, and
// on return the pen still has the curve's colour.
void PaintLines(QPainter& p, const std::vector<ValueLine>& lines, const QColor& colour,
                const ChartMetrics& m) {
  p.setPen(QPen(colour, m.unit * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  for (const ValueLine& line : lines) {
    // A polyline needs two points to leave a mark, so a lone value between gaps is drawn as a
    // small dot, filled by the brush set above.
    if (line.size() == 1) {
      p.drawEllipse(line.front(), m.unit * 1.2, m.unit * 1.2);
    } else {
      p.drawPolyline(line);
    }
  }
  p.setBrush(Qt::NoBrush);
}

// The brush decides how the sample looks: with a brush it is a filled box and the pen goes unused,
// with Qt::NoBrush it is a line in the pen.
struct LegendEntry {
  QString text;
  QPen pen;
  QBrush brush;
};

// The line at 90 is listed in every case, so the result is never empty. Events and bands are
// listed when the data holds some, which makes the legend's width depend on the recording.
std::vector<LegendEntry> LegendEntries(const Texts& texts, const ChartData& data,
                                       const ChartMetrics& m) {
  std::vector<LegendEntry> entries{{Text(texts, TextId::kViewLegend90),
                                    QPen(k90Colour, m.unit * 1.2, Qt::DashLine), Qt::NoBrush}};
  if (!data.events.empty()) {
    entries.push_back(
        {Text(texts, TextId::kViewLegendEvent).arg(data.eventDepth), QPen(), kEventColour});
  }
  // The set drops repeats and sorts by enum value: five bands of two kinds give two entries, in
  // the same order whatever order the bands come in.
  std::set<BandKind> kinds;
  for (const Band& band : data.bands) kinds.insert(band.kind);
  for (BandKind kind : kinds) entries.push_back({BandText(texts, kind), QPen(), BandColour(kind)});
  return entries;
}

// Where each entry of the legend starts, and on which row: an entry that would run past the
// plot's right edge starts a new row, so every text is drawn whole at any width.
struct LegendPlace {
  // An absolute painter coordinate, not an offset from the plot; the row below counts from 0 at
  // the top.
  double x = 0;
  int row = 0;
};

double SwatchWidth(const ChartMetrics& m) {
  return m.digitWidth * 2.5;
}

// Runs once while laying out and again while painting. Both runs must use the same font and plot
// width, or the rows reserved and the rows drawn would differ.
std::vector<LegendPlace> PlaceLegend(const Texts& texts, const std::vector<LegendEntry>& entries,
                                     const QRectF& plot, const ChartMetrics& m,
                                     const QFontMetricsF& fm) {
  // Keeps the first row clear of the axis title that PaintLegend draws at the plot's left edge.
  // Later rows start at the same indent, so the entries line up.
  const double first =
      plot.left() + fm.horizontalAdvance(Text(texts, TextId::kViewSpo2Axis)) + m.digitWidth * 3;
  std::vector<LegendPlace> places;
  double x = first;
  int row = 0;
  for (const LegendEntry& entry : entries) {
    const double width = SwatchWidth(m) + m.digitWidth * 0.6 + fm.horizontalAdvance(entry.text);
    // The test x > first keeps an entry that is too wide for any row from leaving an empty row
    // behind it. With first = 100, right edge 300 and digits 10 wide, an entry of 120 moves x to
    // 240; the next, 90 wide, would end at 330, so it goes to x = 100 on row 1.
    if (x > first && x + width > plot.right()) {
      x = first;
      ++row;
    }
    places.push_back({x, row});
    x += width + m.digitWidth * 2;
  }
  return places;
}

// A small sample of a line or a fill, then its text.
void PaintLegendEntry(QPainter& p, double x, double y, const ChartMetrics& m,
                      const LegendEntry& entry) {
  // Centred on y: 0.35 of the text height lies above it and 0.35 below.
  const QRectF swatch(x, y - m.textHeight * 0.35, SwatchWidth(m), m.textHeight * 0.7);
  if (entry.brush.style() != Qt::NoBrush) {
    p.fillRect(swatch, entry.brush);
  } else {
    p.setPen(entry.pen);
    p.drawLine(QLineF(swatch.left(), y, swatch.right(), y));
  }
  p.setPen(kTextColour);
  const double textX = swatch.right() + m.digitWidth * 0.6;
  // Measured for the painter's own device, as in the placement. The two extra units in the box
  // below keep rounding from clipping the last letter.
  const double width = QFontMetricsF(p.font(), p.device()).horizontalAdvance(entry.text);
  p.drawText(QRectF(textX, y - m.textHeight / 2, width + m.unit * 2, m.textHeight),
             Qt::AlignLeft | Qt::AlignVCenter, entry.text);
}

// The SpO2 plot's title and the legend beside it, on the rows the layout left room for; the
// last row sits just above the plot.
void PaintLegend(const Texts& texts, QPainter& p, const ChartData& data, const ChartLayout& layout,
                 const ChartMetrics& m) {
  const QRectF& plot = layout.spo2Plot;
  // The rows are anchored at the bottom and stacked upwards, so firstY equals lastY for one row
  // and lies two row steps higher for three. This is where legendRows must agree with the
  // placement, or the last row would not end up just above the plot.
  const double lastY = plot.top() - m.textHeight * 0.8;
  const double firstY = lastY - m.textHeight * kLegendRowStep * (m.legendRows - 1);
  p.setPen(kTextColour);
  p.drawText(QRectF(plot.left(), firstY - m.textHeight / 2, plot.width() / 3, m.textHeight),
             Qt::AlignLeft | Qt::AlignVCenter, Text(texts, TextId::kViewSpo2Axis));
  const std::vector<LegendEntry> entries = LegendEntries(texts, data, m);
  const std::vector<LegendPlace> places =
      PlaceLegend(texts, entries, plot, m, QFontMetricsF(p.font(), p.device()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double y = firstY + m.textHeight * kLegendRowStep * places[i].row;
    PaintLegendEntry(p, places[i].x, y, m, entries[i]);
  }
}

}  // namespace

// Without a default label a compiler can warn when a new kind has no case here. The colours are
// translucent, since the legend and both plots fill with them over white or over each other.
QColor BandColour(BandKind kind) {
  switch (kind) {
    case BandKind::kFingerOff:
      return QColor(0x90, 0x90, 0x90, 0x60);
    case BandKind::kNotCalculated:
      return QColor(0x90, 0x60, 0xc0, 0x50);
    case BandKind::kProbeDisconnected:
      return QColor(0xd0, 0x40, 0x40, 0x50);
  }
  return QColor(0x90, 0x90, 0x90, 0x60);
}

// A value outside the listed kinds gives a null string, so its legend entry would show a swatch
// without text.
QString BandText(const Texts& texts, BandKind kind) {
  switch (kind) {
    case BandKind::kFingerOff:
      return Text(texts, TextId::kViewFingerOff);
    case BandKind::kNotCalculated:
      return Text(texts, TextId::kViewNotCalculated);
    case BandKind::kProbeDisconnected:
      return Text(texts, TextId::kViewProbeDisconnected);
  }
  return {};
}

// The font is measured for the painter's device, so a high-resolution PDF page yields larger
// heights and widths than a screen. The legend's row count is left at its default until the layout
// sets it.
ChartMetrics MetricsFor(const QPainter& painter, double unit) {
  const QFontMetricsF fm(painter.font(), painter.device());
  return {unit, fm.height(), fm.horizontalAdvance(QLatin1Char('0'))};
}

// The legend's wrapping depends on the plot's width, and the plot's position depends on the
// legend's rows, so this lays out in two passes: first with one row, then with the number of rows
// the entries took. metrics is also an output and has to be handed on to PaintChart.
ChartLayout LayOutChartAndLegend(const Texts& texts, const ChartData& data, TimeSpan window,
                                 const QRectF& area, ChartMetrics& metrics,
                                 const QFontMetricsF& font, std::optional<int> spo2Floor) {
  metrics.legendRows = 1;
  ChartLayout layout = LayOutChart(texts, data, window, area, metrics, spo2Floor);
  const std::vector<LegendPlace> places =
      PlaceLegend(texts, LegendEntries(texts, data, metrics), layout.spo2Plot, metrics, font);
  // Rows count from 0, so a last entry on row 2 means three rows. When one row is enough, the
  // first layout already fits and is returned as it is.
  const int rows = places.empty() ? 1 : places.back().row + 1;
  if (rows == 1) return layout;
  metrics.legendRows = rows;
  return LayOutChart(texts, data, window, area, metrics, spo2Floor);
}

ChartLayout LayOutChartAndLegend(const Texts& texts, const QPainter& painter, const ChartData& data,
                                 TimeSpan window, const QRectF& area, ChartMetrics& metrics,
                                 std::optional<int> spo2Floor) {
  return LayOutChartAndLegend(texts, data, window, area, metrics,
                              QFontMetricsF(painter.font(), painter.device()), spo2Floor);
}

// Paints from back to front: white ground, bands, events, grid, reference lines, curves, borders,
// texts. Moving a step changes what covers what. The outer save and restore give the caller its
// pen, brush, font and render hints back.
void PaintChart(const Texts& texts, QPainter& p, const ChartData& data, const ChartLayout& layout,
                const ChartMetrics& m) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillRect(layout.spo2Plot, Qt::white);
  p.fillRect(layout.pulsePlot, Qt::white);

  for (const BandShape& band : layout.bands) {
    p.fillRect(band.spo2Rect, BandColour(band.kind));
    p.fillRect(band.pulseRect, BandColour(band.kind));
  }
  for (const EventShape& event : layout.events) {
    p.fillRect(event.drop, kEventColour);
    p.fillRect(event.mark, kEventEdge);
  }

  PaintPlotFrame(p, layout.spo2Plot, layout.spo2Axis, layout, m);
  PaintPlotFrame(p, layout.pulsePlot, layout.pulseAxis, layout, m);

  p.setPen(QPen(k90Colour, m.unit * 1.2, Qt::DashLine));
  p.drawLine(layout.line90);
  p.setPen(QPen(kEventEdge, m.unit, Qt::DotLine));
  for (const EventShape& event : layout.events) p.drawLine(event.reference);

  // The inner save confines the clip to the curves; without its restore, the borders and labels
  // outside the plots would be cut off. The second setClipRect replaces the first instead of
  // intersecting with it.
  p.save();
  p.setClipRect(layout.spo2Plot);
  PaintLines(p, layout.spo2Lines, kSpo2Colour, m);
  p.setClipRect(layout.pulsePlot);
  PaintLines(p, layout.pulseLines, kPulseColour, m);
  p.restore();

  // Drawn after the curves, so that a curve touching the plot's edge does not cover the border.
  p.setPen(QPen(kAxisColour, m.unit));
  p.setBrush(Qt::NoBrush);
  p.drawRect(layout.spo2Plot);
  p.drawRect(layout.pulsePlot);

  // Time ticks and labels under the pulse plot.
  p.setPen(kTextColour);
  const QRectF& pulse = layout.pulsePlot;
  for (const Tick& tick : layout.timeTicks) {
    p.drawLine(QLineF(tick.pos, pulse.bottom(), tick.pos, pulse.bottom() + m.unit * 4));
    // Ten digits wide and centred on the tick, starting where the four-unit tick mark ends. The
    // axis title below begins 1.2 text heights further down, clear of these labels.
    const QRectF box(tick.pos - m.digitWidth * 5, pulse.bottom() + m.unit * 4, m.digitWidth * 10,
                     m.textHeight);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, tick.label);
  }
  p.drawText(QRectF(pulse.left(), pulse.bottom() + m.unit * 4 + m.textHeight * 1.2, pulse.width(),
                    m.textHeight),
             Qt::AlignHCenter | Qt::AlignTop, layout.timeTitle);

  p.drawText(
      QRectF(pulse.left(), pulse.top() - m.textHeight * 1.3, pulse.width() / 2, m.textHeight),
      Qt::AlignLeft | Qt::AlignVCenter, Text(texts, TextId::kViewPulseAxis));
  PaintLegend(texts, p, data, layout, m);
  p.restore();
}

}  // namespace dovra::view
