// SPDX-License-Identifier: MIT
// The chart of one recording on the screen: the wheel zooms around the pointer, dragging pans;
// + and - zoom, the arrow keys pan, Home shows the whole recording.
#pragma once

#include <QWidget>

#include "dovra/chart_layout.h"
#include "dovra/texts.h"

namespace dovra::view {

class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(Texts texts, QWidget* parent = nullptr);

  void SetData(ChartData chart);
  const ChartData& Data() const { return data_; }
  TimeSpan Window() const { return window_; }
  void SetWindow(TimeSpan window);
  // The layout as last drawn, or as it would be drawn at the widget's size.
  ChartLayout CurrentLayout() const;
  // The same, and the metrics it was made with.
  ChartLayout CurrentLayout(ChartMetrics& metrics) const;

  void ZoomIn();
  void ZoomOut();
  void ShowAll();

 signals:
  void WindowChanged(dovra::view::TimeSpan window);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;  // the focus frame comes and goes
  void focusOutEvent(QFocusEvent* event) override;

 private:
  ChartMetrics Metrics() const;
  void Pan(double fraction);

  Texts texts_;
  ChartData data_;
  TimeSpan window_;
  bool dragging_ = false;
  double dragX_ = 0;
  TimeSpan dragWindow_;
};

}  // namespace dovra::view
