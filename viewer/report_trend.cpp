// SPDX-License-Identifier: MIT
// The report's trend over the nights: ODI3 and ODI4 beside T90 %, on one axis of real dates, a
// mark and a colour of its own for each figure.
#include <QPainterPath>
#include <cmath>
#include <functional>

#include "dovra/trend_layout.h"
#include "dovra/viewer_texts.h"
#include "report_parts.h"

namespace dovra::view::report {

namespace {

using namespace std::chrono;

constexpr double kOdiReferences[] = {5, 15, 30};  // the usual bounds of mild, moderate, severe
const QColor kOdi3Colour(0x1f, 0x5f, 0xbf);
const QColor kOdi4Colour(0xd0, 0x60, 0x00);
const QColor kT90Colour(0x2a, 0x8a, 0x3a);
const QColor kGridColour(0xe0, 0xe0, 0xe0);

enum class Mark { kOpenCircle, kSquare, kTriangle };

struct Series {
  QString name;
  QColor colour;
  Mark mark;
  Qt::PenStyle line;
  std::vector<std::pair<year_month_day, double>> values;
};

void DrawMark(QPainter& p, Mark mark, QPointF at, const QColor& colour) {
  const double r = 0.9 * kMm;
  p.setPen(QPen(colour, 0.3 * kMm));
  switch (mark) {
    case Mark::kOpenCircle:
      p.drawEllipse(at, r * 1.3, r * 1.3);
      break;
    case Mark::kSquare:
      p.setBrush(colour);
      p.drawRect(QRectF(at.x() - r * 0.8, at.y() - r * 0.8, r * 1.6, r * 1.6));
      break;
    case Mark::kTriangle: {
      p.setBrush(colour);
      const QPointF points[] = {
          {at.x(), at.y() - r}, {at.x() - r, at.y() + r * 0.8}, {at.x() + r, at.y() + r * 0.8}};
      p.drawPolygon(points, 3);
      break;
    }
  }
  p.setBrush(Qt::NoBrush);
}

QString TickText(double value, double step) {
  const int places = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  return QString::number(value, 'f', places);
}

// A panel's title with each series' mark and name: "ODI (/h)  o ODI3  [] ODI4".
void DrawTitle(Canvas& c, const QRectF& area, const QString& title,
               const std::vector<Series>& series) {
  QPainter& p = c.p;
  const double text = c.LineHeight(1.0);
  double x = area.left();
  p.setPen(Qt::black);
  const double titleWidth = c.TextWidth(title) + 1 * kMm;
  c.Text(QRectF(x, area.top(), titleWidth, text), Qt::AlignLeft | Qt::AlignVCenter, title);
  x += titleWidth + 2 * kMm;
  for (const Series& s : series) {
    DrawMark(p, s.mark, QPointF(x + 1.2 * kMm, area.top() + text / 2), s.colour);
    x += 3 * kMm;
    p.setPen(s.colour);
    const double w = c.TextWidth(s.name) + 1 * kMm;
    c.Text(QRectF(x, area.top(), w, text), Qt::AlignLeft | Qt::AlignVCenter, s.name);
    x += w + 2 * kMm;
  }
}

// The date axis's labels under `plot`, its frame, and a break where nights are far apart.
void DrawDateAxis(Canvas& c, const QRectF& area, const QRectF& plot, const DateAxis& axis) {
  QPainter& p = c.p;
  const double text = c.LineHeight(1.0);
  p.setPen(Qt::black);
  const double labelWidth = c.TextWidth(QStringLiteral("0000-00-00")) + 2 * kMm;
  for (const TrendTick& tick : axis.Ticks(labelWidth)) {
    // Inside the panel, as far as the panel is wider than a label.
    const double left =
        std::max(area.left(), std::min(tick.x - labelWidth / 2, area.right() - labelWidth));
    c.Text(QRectF(left, plot.bottom() + text * 0.6, labelWidth, text),
           Qt::AlignHCenter | Qt::AlignTop, tick.label);
  }
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 0.2 * kMm));
  p.drawRect(plot);
  // A break: the frame opened and two slanted strokes across each edge.
  for (double b : axis.breaks) {
    const double half = 1.2 * kMm;
    p.fillRect(QRectF(b - half, plot.top() - 0.3 * kMm, 2 * half, plot.height() + 0.6 * kMm),
               Qt::white);
    for (double edge : {plot.top(), plot.bottom()}) {
      for (double dx : {-half, half}) {
        p.drawLine(
            QLineF(b + dx - 0.6 * kMm, edge + 0.9 * kMm, b + dx + 0.6 * kMm, edge - 0.9 * kMm));
      }
    }
  }
}

// Each series' values as marks, joined by a line where nights follow each other; each mark also
// into `marks`.
void DrawSeries(QPainter& p, const std::vector<Series>& series, const DateAxis& axis,
                const std::function<double(double)>& yOf, std::vector<TrendMark>& marks) {
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const Series& s : series) {
    QPen pen(s.colour, 0.4 * kMm, s.line);
    std::optional<std::pair<sys_days, QPointF>> last;
    std::vector<QPointF> points;
    for (const auto& [night, value] : s.values) {
      const std::optional<double> nx = axis.XOf(night);
      if (!nx) continue;
      const QPointF at(*nx, yOf(value));
      // A line joins nights on consecutive dates only: a missing night breaks it.
      if (last && (sys_days{night} - last->first).count() == 1) {
        p.setPen(pen);
        p.drawLine(QLineF(last->second, at));
      }
      last = std::pair{sys_days{night}, at};
      points.push_back(at);
      marks.push_back({night, s.name, at});
    }
    for (const QPointF& at : points) DrawMark(p, s.mark, at, s.colour);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
}

// One panel: its title with each series' mark, the value axis from 0, the date axis, the lines
// and marks.
void DrawPanel(Canvas& c, const QRectF& area, const QString& title,
               const std::vector<Series>& series, const std::vector<year_month_day>& nights,
               bool odi, std::vector<TrendMark>& marks) {
  QPainter& p = c.p;
  const double text = c.LineHeight(1.0);
  DrawTitle(c, area, title, series);
  p.setPen(Qt::black);
  // Room for the title above and the axis texts around: a tick's label reaches half a line above
  // and below its tick, the dates stand under the lowest one's.
  const QRectF plot = area.adjusted(9 * kMm, text * 1.9, -2 * kMm, -text * 1.8);

  double highest = odi ? 10 : 5;
  for (const Series& s : series) {
    for (const auto& v : s.values) highest = std::max(highest, v.second);
  }
  const double step = RoundStep(highest, 4);
  const double top = std::ceil(highest / step - 1e-9) * step;
  const auto yOf = [&](double v) { return plot.bottom() - plot.height() * v / top; };
  for (int t = 0; t * step <= top + 1e-9; ++t) {
    const double y = yOf(t * step);
    p.setPen(QPen(kGridColour, 0.2 * kMm));
    p.drawLine(QLineF(plot.left(), y, plot.right(), y));
    p.setPen(Qt::black);
    c.Text(QRectF(area.left(), y - text / 2, 8 * kMm, text), Qt::AlignRight | Qt::AlignVCenter,
           TickText(t * step, step));
  }
  if (odi) {
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.25 * kMm, Qt::DashLine));
    for (double ref : kOdiReferences) {
      if (ref > top + 1e-9) continue;
      p.drawLine(QLineF(plot.left(), yOf(ref), plot.right(), yOf(ref)));
    }
  }

  const DateAxis axis = LayOutDateAxis(nights, plot.left(), plot.width(), 4 * kMm);
  DrawDateAxis(c, area, plot, axis);
  DrawSeries(p, series, axis, yOf, marks);
  p.setPen(Qt::black);
}

}  // namespace

std::vector<TrendMark> DrawNightsTrend(Canvas& c, const Texts& texts,
                                       const std::vector<ReportNight>& nights, const QRectF& area) {
  std::vector<TrendMark> marks;
  Series odi3{QStringLiteral("ODI3"), kOdi3Colour, Mark::kOpenCircle, Qt::SolidLine, {}};
  Series odi4{QStringLiteral("ODI4"), kOdi4Colour, Mark::kSquare, Qt::DashLine, {}};
  Series t90{QStringLiteral("T90"), kT90Colour, Mark::kTriangle, Qt::SolidLine, {}};
  std::vector<year_month_day> dates;
  for (const ReportNight& n : nights) {
    // Nights only: a nap or a recording of days is no point of a trend of nights.
    if (!n.IsNight() || !n.nightDate) continue;
    dates.push_back(*n.nightDate);
    const Assessment a = AssessFigures(n.summary.validSpo2Seconds, n.summary.intervalSeconds);
    if (!a.spo2) continue;
    if (a.odi && n.summary.odi3) odi3.values.emplace_back(*n.nightDate, *n.summary.odi3);
    if (a.odi && n.summary.odi4) odi4.values.emplace_back(*n.nightDate, *n.summary.odi4);
    if (n.summary.t90Percent) t90.values.emplace_back(*n.nightDate, *n.summary.t90Percent);
  }
  const double gap = 10 * kMm;
  const double w = (area.width() - gap) / 2;
  // ODI4 first, so that ODI3's open circle lies over it and both stay seen.
  DrawPanel(c, QRectF(area.left(), area.top(), w, area.height()),
            view::Text(texts, TextId::kViewReportTrendOdi), {odi4, odi3}, dates, true, marks);
  DrawPanel(c, QRectF(area.left() + w + gap, area.top(), w, area.height()),
            view::Text(texts, TextId::kViewReportTrendT90), {t90}, dates, false, marks);
  return marks;
}

}  // namespace dovra::view::report
