// SPDX-License-Identifier: MIT
// Paints the trend's layout: the panels with their scales, a line and a dot a series, the dates,
// and the chosen night marked.
#include "dovra/trend_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

// Draws the nights as line charts in stacked panels and turns a mouse press into the id of the
// night it hit. SetNights and SetChosen only store their value and ask for a repaint; the drawing
// happens in paintEvent. Painting and hit testing both take their geometry from CurrentLayout, so
// a press is measured against the same points that are drawn. ColorOf and NameOf give each series
// one colour and one name, shared by its legend entry and its curve.
QColor ColorOf(TrendSeriesKind kind) {
  switch (kind) {
    case TrendSeriesKind::kOdi3:
      return QColor(0x1f, 0x77, 0xb4);
    case TrendSeriesKind::kOdi4:
      return QColor(0xd6, 0x27, 0x28);
    case TrendSeriesKind::kT90:
      return QColor(0x94, 0x67, 0xbd);
    case TrendSeriesKind::kSpo2Mean:
      return QColor(0x2c, 0xa0, 0x2c);
    case TrendSeriesKind::kSpo2Min:
      return QColor(0xff, 0x7f, 0x0e);
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind is left out.
  return Qt::black;
}

QString NameOf(const Texts& texts, TrendSeriesKind kind) {
  switch (kind) {
    case TrendSeriesKind::kOdi3:
      return QStringLiteral("ODI3");
    case TrendSeriesKind::kOdi4:
      return QStringLiteral("ODI4");
    case TrendSeriesKind::kT90:
      return QStringLiteral("T90 %");
    case TrendSeriesKind::kSpo2Mean:
      return Text(texts, TextId::kViewTrendMean);
    case TrendSeriesKind::kSpo2Min:
      return Text(texts, TextId::kViewTrendLowest);
  }
  return {};
}

QString PanelTitle(const Texts& texts, int panel) {
  switch (panel) {
    case 0:
      return Text(texts, TextId::kViewTrendOdi);
    case 1:
      return Text(texts, TextId::kViewTrendT90);
    default:
      return Text(texts, TextId::kViewSpo2Axis);
  }
}

}  // namespace

TrendView::TrendView(Texts texts, QWidget* parent) : QWidget(parent), texts_(texts) {
  setMinimumSize(480, 300);
  // paintEvent clears nothing itself: this role and the automatic fill give it a fresh background
  // in the palette's base colour.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void TrendView::SetNights(std::vector<TrendNight> nights) {
  nights_ = std::move(nights);
  update();
}

// An id that is not among the nights marks nothing, and nullopt takes the mark away. SetNights
// leaves the choice as it is, so a chosen night stays marked after new nights arrive with the same
// id.
void TrendView::SetChosen(std::optional<std::int64_t> id) {
  chosen_ = id;
  update();
}

void TrendView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TrendLayout layout = CurrentLayout();
  const QFontMetrics fm(font());
  for (int p = 0; p < kTrendPanels; ++p) {
    const QRectF& r = layout.panels[static_cast<std::size_t>(p)];
    painter.setPen(QColor(0xc0, 0xc0, 0xc0));
    painter.drawRect(r);
    painter.setPen(palette().color(QPalette::Text));
    const auto i = static_cast<std::size_t>(p);
    // Right-aligned in a box ending 6 pixels left of the panel: the scale's top value at the upper
    // edge, its bottom value at the lower one.
    painter.drawText(QRectF(0, r.top() - 2, r.left() - 6, fm.height()), Qt::AlignRight,
                     QString::number(layout.top[i]));
    painter.drawText(QRectF(0, r.bottom() - fm.height(), r.left() - 6, fm.height()), Qt::AlignRight,
                     QString::number(layout.bottom[i]));
    // Title and legend along the panel's top.
    QString title = PanelTitle(texts_, p);
    // x runs along the legend. Each entry takes a 16 pixel line, a gap of 4, the name and 14 more,
    // so a name 30 pixels wide moves x on by 64.
    double x = r.left() + 6;
    painter.drawText(QPointF(x, r.top() + fm.ascent() + 2), title);
    x += fm.horizontalAdvance(title) + 14;
    for (const TrendSeries& s : layout.series) {
      if (s.panel != p) continue;
      painter.setPen(QPen(ColorOf(s.kind), 2));
      painter.drawLine(QPointF(x, r.top() + fm.height() / 2.0 + 2),
                       QPointF(x + 16, r.top() + fm.height() / 2.0 + 2));
      painter.setPen(palette().color(QPalette::Text));
      painter.drawText(QPointF(x + 20, r.top() + fm.ascent() + 2), NameOf(texts_, s.kind));
      x += 20 + fm.horizontalAdvance(NameOf(texts_, s.kind)) + 14;
    }
  }
  // Without nights the frames, scales and titles above are still drawn; only the data and the
  // dates are left out.
  if (nights_.empty()) return;
  // Painted before the series, so that lines and dots lie on top of the band. It spans from the
  // first panel's top to the last one's bottom.
  if (chosen_) {
    for (const TrendNight& n : nights_) {
      if (n.id != *chosen_ || !n.night.ok()) continue;
      const double x = layout.XOf(n.night);
      // One day wide and centred on the night, but at least 4 pixels: a dayWidth of 1 gives x - 2
      // to x + 2, a dayWidth of 10 gives x - 5 to x + 5.
      painter.fillRect(QRectF(x - std::max(2.0, layout.dayWidth / 2), layout.panels[0].top(),
                              std::max(4.0, layout.dayWidth),
                              layout.panels[kTrendPanels - 1].bottom() - layout.panels[0].top()),
                       QColor(0xff, 0xe0, 0x80, 0x90));
    }
  }
  for (const TrendSeries& s : layout.series) {
    painter.setPen(QPen(ColorOf(s.kind), 1.5));
    for (const auto& stroke : s.strokes) {
      // A stroke of a single point has no line to draw; its dot below still shows it.
      if (stroke.size() > 1) painter.drawPolyline(stroke.data(), static_cast<int>(stroke.size()));
    }
    painter.setBrush(ColorOf(s.kind));
    // Dots grow with the room for a day, within limits: a dayWidth of 3 gives a radius of 1.5, 6
    // gives 2, and 30 stops at 3.5.
    const double dot = std::clamp(layout.dayWidth / 3, 1.5, 3.5);
    for (const QPointF& point : s.points) painter.drawEllipse(point, dot, dot);
    painter.setBrush(Qt::NoBrush);
  }
  painter.setPen(palette().color(QPalette::Text));
  const QRectF& last = layout.panels[kTrendPanels - 1];
  for (const TrendTick& tick : layout.ticks) {
    painter.drawLine(QPointF(tick.x, last.bottom()), QPointF(tick.x, last.bottom() + 4));
    painter.drawText(
        QPointF(tick.x - fm.horizontalAdvance(tick.label) / 2.0, last.bottom() + 4 + fm.ascent()),
        tick.label);
  }
}

void TrendView::mousePressEvent(QMouseEvent* event) {
  const TrendLayout layout = CurrentLayout();
  const QPointF at = event->position();
  std::optional<std::int64_t> nearest;
  // Squared like the distances below, which saves the square root. The comparison is strict: a
  // point exactly 12 pixels away is no hit, and of two equally near points the first one wins.
  double best = 12 * 12;  // within 12 pixels
  for (const TrendSeries& s : layout.series) {
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      const QPointF d = s.points[i] - at;
      const double distance = d.x() * d.x() + d.y() * d.y();
      if (distance < best) {
        best = distance;
        // ids runs parallel to points, so the same index names the night of the point.
        nearest = s.ids[i];
      }
    }
  }
  if (nearest) emit NightClicked(*nearest);
}

}  // namespace dovra::view
