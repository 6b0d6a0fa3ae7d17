// SPDX-License-Identifier: MIT
// The interactive chart widget over the shared layout and renderer.
#include "dovra/chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "dovra/chart_painter.h"

namespace dovra::view {

namespace {
// Shows a time window of a recording and lets wheel, mouse and keys move it. Each of these inputs
// is turned into a new TimeSpan and ends in SetWindow, the one place that limits it, repaints and
// emits WindowChanged; SetData alone sets the window directly. No layout is stored: painting and
// pointer handling each compute it afresh from the data, window, size and font, so they agree on
// where a time lies.
constexpr double kZoomStep = 0.5;
constexpr double kPanStep = 0.2;  // of the window's width, per arrow key
}  // namespace

ChartView::ChartView(Texts texts, QWidget* parent) : QWidget(parent), texts_(texts) {
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(280, 240);
  // Tells Qt not to clear the background first, so paintEvent has to fill the whole widget itself,
  // even when there is no data.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Resets the view to the whole recording and emits the signal even if the window's numbers happen
// to be unchanged, since the data behind them is new.
void ChartView::SetData(ChartData chart) {
  data_ = std::move(chart);
  window_ = WholeRecording(data_);
  update();
  emit WindowChanged(window_);
}

void ChartView::SetWindow(TimeSpan window) {
  const TimeSpan whole = WholeRecording(data_);
  window = ZoomWindow(data_, window, 1.0, window.beginSeconds);
  // An unchanged window causes no repaint and no signal, which also ends the loop when a receiver
  // of WindowChanged calls SetWindow with the same span.
  if (window.beginSeconds == window_.beginSeconds && window.endSeconds == window_.endSeconds)
    return;
  window_ = window.Length() > 0 ? window : whole;
  update();
  emit WindowChanged(window_);
}

ChartMetrics ChartView::Metrics() const {
  const QFontMetricsF fm(font());
  return {1.0, fm.height(), fm.horizontalAdvance(QLatin1Char('0'))};
}

ChartLayout ChartView::CurrentLayout() const {
  ChartMetrics metrics;
  return CurrentLayout(metrics);
}

// Also hands back the metrics, because the layout writes the legend's row count into them and
// PaintChart needs it.
ChartLayout ChartView::CurrentLayout(ChartMetrics& metrics) const {
  metrics = Metrics();
  return LayOutChartAndLegend(texts_, data_, window_, QRectF(rect()).adjusted(4, 4, -4, -4),
                              metrics, QFontMetricsF(font()));
}

void ChartView::ZoomIn() {
  // Halves the window around its middle: 0 to 28800 s becomes 7200 to 21600 s, before any limits
  // apply. ZoomOut uses the inverse factor, 2.
  SetWindow(ZoomWindow(data_, window_, kZoomStep, (window_.beginSeconds + window_.endSeconds) / 2));
}

void ChartView::ZoomOut() {
  SetWindow(
      ZoomWindow(data_, window_, 1 / kZoomStep, (window_.beginSeconds + window_.endSeconds) / 2));
}

void ChartView::ShowAll() {
  SetWindow(WholeRecording(data_));
}

void ChartView::Pan(double fraction) {
  SetWindow(PanWindow(data_, window_, fraction * window_.Length()));
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  if (data_.points.empty()) return;
  ChartMetrics metrics;
  const ChartLayout layout = CurrentLayout(metrics);
  PaintChart(texts_, painter, data_, layout, metrics);
  if (hasFocus()) {
    // Where the keys go: a frame in the desktop's highlight colour.
    painter.setPen(QPen(palette().highlight(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

void ChartView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void ChartView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void ChartView::wheelEvent(QWheelEvent* event) {
  // One notch of a common wheel is 120 units, and the factor is 0.5 to the power of the steps: 240
  // gives 0.25, -120 gives 2, and a fine wheel's 60 gives about 0.71.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  const ChartLayout layout = CurrentLayout();
  // Zooming around the time under the pointer, not the middle, is why the layout is needed here.
  const double anchor = layout.TimeAtX(event->position().x());
  SetWindow(ZoomWindow(data_, window_, std::pow(kZoomStep, steps), anchor));
  event->accept();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  dragX_ = event->position().x();
  // Moves are measured from the window at the press, not from the previous move, so rounding and
  // limits do not add up during a drag.
  dragWindow_ = window_;
  setCursor(Qt::ClosedHandCursor);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const ChartLayout layout = CurrentLayout();
  // A window of 3600 s on a plot 900 wide gives 4 s per pixel, so dragging 50 to the right shows a
  // span 200 s earlier. The lower bound of 1 avoids dividing by zero in a very narrow plot.
  const double secondsPerX = dragWindow_.Length() / std::max(1.0, layout.spo2Plot.width());
  SetWindow(PanWindow(data_, dragWindow_, (dragX_ - event->position().x()) * secondsPerX));
}

void ChartView::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  unsetCursor();
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return ZoomIn();
    case Qt::Key_Minus:
      return ZoomOut();
    case Qt::Key_Left:
      return Pan(-kPanStep);
    case Qt::Key_Right:
      return Pan(kPanStep);
    case Qt::Key_PageUp:
      return Pan(-1);
    case Qt::Key_PageDown:
      return Pan(1);
    case Qt::Key_Home:
    case Qt::Key_0:
      return ShowAll();
    default:
      // Passing other keys to the base class leaves them unaccepted, so they can reach the parent
      // widget.
      QWidget::keyPressEvent(event);
  }
}

}  // namespace dovra::view
