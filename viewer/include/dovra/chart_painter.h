// SPDX-License-Identifier: MIT
// The one renderer of a recording's chart: the same calls draw it on the screen, into a PNG
// picture and onto a PDF page.
#pragma once

#include <QColor>
#include <QPainter>

#include "dovra/chart_layout.h"

namespace dovra::view {

QColor BandColour(BandKind kind);
QString BandText(const Texts& texts, BandKind kind);

// The metrics of the painter's current font on its device.
ChartMetrics MetricsFor(const QPainter& painter, double unit);

// The layout of `data` in `area`, with room above the plots for as many rows of legend as it
// needs at that width in `font`; `metrics.legendRows` says how many. `spo2Floor` as for
// LayOutChart.
ChartLayout LayOutChartAndLegend(const Texts& texts, const ChartData& data, TimeSpan window,
                                 const QRectF& area, ChartMetrics& metrics,
                                 const QFontMetricsF& font,
                                 std::optional<int> spo2Floor = std::nullopt);
// The same in the painter's current font on its device.
ChartLayout LayOutChartAndLegend(const Texts& texts, const QPainter& painter, const ChartData& data,
                                 TimeSpan window, const QRectF& area, ChartMetrics& metrics,
                                 std::optional<int> spo2Floor = std::nullopt);

// Draws `layout` (made from `data` with `metrics`) with the painter's current font.
void PaintChart(const Texts& texts, QPainter& painter, const ChartData& data,
                const ChartLayout& layout, const ChartMetrics& metrics);

}  // namespace dovra::view
