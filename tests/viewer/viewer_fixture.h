// SPDX-License-Identifier: MIT
// Helpers of the viewer's tests: small hand-made nights, and reading PDFs with poppler's tools.
#pragma once

#include <string>

#include "dovra/night_view.h"
#include "run_process.h"

namespace dovra::view::test {

// Two recordings: the first on clock time with a desaturation and a finger-off stretch, the
// second without clock times.
inline NightView HandMadeNight() {
  NightView night;
  night.model = QStringLiteral("kv");
  night.source = QStringLiteral("/data/hand-made.csv");
  for (int r = 0; r < 2; ++r) {
    RecordingView rec;
    rec.index = r + 1;
    rec.chart.interval_s = 6;
    for (int i = 0; i < 600; ++i) {
      ChartPoint p{96 - (i >= 200 && i < 205 ? 6 : 0), 60 + i % 7};
      if (i >= 400 && i < 420) p = {};
      rec.chart.points.push_back(p);
    }
    rec.chart.bands = {{BandKind::kFingerOff, {2400, 2520}}};
    rec.chart.events = {{{1200, 1230}, 96, 90, 3}};
    if (r == 0) rec.chart.clock_start = 1262303400;
    rec.start = r == 0 ? QStringLiteral("2009-12-31 23:50:00") : QStringLiteral("-");
    rec.end = r == 0 ? QStringLiteral("2010-01-01 00:50:00") : QStringLiteral("-");
    rec.figures = {{QStringLiteral("SpO2 mean"), QStringLiteral("95.%1").arg(r + 7)},
                   {QStringLiteral("ODI3 (3% desaturations)"), QStringLiteral("1.0%1").arg(r)}};
    if (r == 1) rec.note = QStringLiteral("No clock times.");
    night.recordings.push_back(rec);
  }
  return night;
}

inline std::string PdfText(const std::string& pdf) {
  return dovra::test::RunProcess({"/usr/bin/pdftotext", pdf, "-"}).out;
}

// The page count pdfinfo reads, or -1.
inline int PdfPages(const std::string& pdf) {
  const std::string info = dovra::test::RunProcess({"/usr/bin/pdfinfo", pdf}).out;
  const auto at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::stoi(info.substr(at + 6));
}

}  // namespace dovra::view::test
