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

QImage RenderChartPicture(const ChartData& chart, TimeSpan window, QSize size);
Status SaveChartPicture(const ChartData& chart, TimeSpan window, QSize size,
                        const std::filesystem::path& target);

}  // namespace dovra::view
