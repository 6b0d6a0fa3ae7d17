// SPDX-License-Identifier: MIT
// The report for the doctor: an A4 PDF, one page a recording, and PNG pictures of a chart, both
// drawn by the same renderer as the screen.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <filesystem>
#include <vector>

#include "dovra/chart_layout.h"
#include "dovra/night_view.h"
#include "dovra/result.h"

namespace dovra::view {

struct ReportInfo {
  QString version;  // the program's version, printed on every page
  QString method;   // how the desaturations and ODI were counted
};

// The PDF of the chosen recordings (indexes into night.recordings), in memory.
QByteArray RenderReport(const NightView& night, const std::vector<std::size_t>& recordings,
                        const ReportInfo& info);
Status SaveReport(const NightView& night, const std::vector<std::size_t>& recordings,
                  const ReportInfo& info, const std::filesystem::path& target);

// "Recording 1 of 2 - 2009-12-31 23:50:00": what a saved picture shows, so it says on its own
// which recording and night it is.
QString PictureCaption(const NightView& night, std::size_t recording);

// The chart, with `caption` on a line above it where one is given.
QImage RenderChartPicture(const ChartData& chart, TimeSpan window, QSize size,
                          const QString& caption = {});
Status SaveChartPicture(const ChartData& chart, TimeSpan window, QSize size,
                        const std::filesystem::path& target, const QString& caption = {});

}  // namespace dovra::view
