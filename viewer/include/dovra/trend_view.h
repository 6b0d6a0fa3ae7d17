// SPDX-License-Identifier: MIT
// The trend over the nights on the screen; a click on a point chooses its night.
#pragma once

#include <QWidget>

#include "dovra/texts.h"
#include "dovra/trend_layout.h"

namespace dovra::view {

class TrendView : public QWidget {
  Q_OBJECT

 public:
  explicit TrendView(Texts texts, QWidget* parent = nullptr);
  void SetNights(std::vector<TrendNight> nights);
  void SetChosen(std::optional<std::int64_t> id);
  TrendLayout CurrentLayout() const { return LayOutTrend(nights_, size()); }

 signals:
  void NightClicked(std::int64_t id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Texts texts_;
  std::vector<TrendNight> nights_;
  std::optional<std::int64_t> chosen_;
};

}  // namespace dovra::view
