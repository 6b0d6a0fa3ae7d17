// SPDX-License-Identifier: MIT
// Helpers of the viewer's tests: small hand-made nights and CSVs, and reading PDFs with poppler's
// tools.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dovra/night_view.h"
#include "dovra/texts.h"
#include "run_process.h"

namespace dovra::view::test {

// The tests' texts, unless a test says otherwise.
inline const Texts kEnglish{Language::kEnglish};

// Two recordings: the first on clock time with a desaturation and a finger-off stretch, the
// second without clock times.
inline NightView HandMadeNight() {
  NightView night;
  night.source = QStringLiteral("/data/hand-made.csv");
  for (int r = 0; r < 2; ++r) {
    RecordingView rec;
    rec.index = r + 1;
    rec.chart.intervalSeconds = 6;
    for (int i = 0; i < 600; ++i) {
      ChartPoint p{96 - (i >= 200 && i < 205 ? 6 : 0), 60 + i % 7};
      if (i >= 400 && i < 420) p = {};
      rec.chart.points.push_back(p);
    }
    rec.chart.bands = {{BandKind::kFingerOff, {2400, 2520}}};
    rec.chart.events = {{.startRecord = 200,
                         .endRecord = 205,
                         .startSeconds = 1200,
                         .endSeconds = 1230,
                         .baseline = 96,
                         .nadir = 90}};
    if (r == 0) rec.chart.clockStart = 1262303400;
    rec.start = r == 0 ? QStringLiteral("2009-12-31 23:50:00") : QStringLiteral("-");
    rec.end = r == 0 ? QStringLiteral("2010-01-01 00:50:00") : QStringLiteral("-");
    rec.figures = {{QStringLiteral("SpO2 mean"), QStringLiteral("95.%1").arg(r + 7)},
                   {QStringLiteral("ODI3 (3% desaturations)"), QStringLiteral("1.0%1").arg(r)}};
    if (r == 1) rec.note = QStringLiteral("No clock times.");
    night.recordings.push_back(rec);
  }
  return night;
}

// A CSV of one night a day from 23:00, `records` records at 6 s each; another `variant` has other
// values at the same times.
inline std::string NightsCsv(const std::vector<int>& nights, int records, int variant = 0) {
  using namespace std::chrono;
  std::string text = "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  for (int day : nights) {
    for (int i = 0; i < records; ++i) {
      text += std::to_string(i % 50 < 3 ? 88 : 96 - (i + variant) % 2) + ",6" +
              std::to_string(i % 10) + "\r\n";
    }
    const local_seconds last =
        local_days{2025y / 3 / 1} + days{day} + 23h + seconds{(records - 1) * 6};
    const year_month_day d{floor<std::chrono::days>(last)};
    const hh_mm_ss c{last - floor<std::chrono::days>(last)};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "Last record time,%d/%u/%u %d:%02d:%02d\r\n",
                  static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()), static_cast<int>(c.hours().count()),
                  static_cast<int>(c.minutes().count()), static_cast<int>(c.seconds().count()));
    text += stamp;
    text += "Record interval (sec),6\r\n\r\n";
  }
  return text;
}

inline std::string PdfText(const std::string& pdf) {
  return dovra::test::RunProcess({"/usr/bin/pdftotext", pdf, "-"}).out;
}

// The text of one page (counted from 1).
inline std::string PdfPageText(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  return dovra::test::RunProcess({"/usr/bin/pdftotext", "-f", n, "-l", n, pdf, "-"}).out;
}

// The page count pdfinfo reads, or -1.
inline int PdfPages(const std::string& pdf) {
  const std::string info = dovra::test::RunProcess({"/usr/bin/pdfinfo", pdf}).out;
  const auto at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::stoi(info.substr(at + 6));
}

// How many nights a report has pages for: its pages that open with a night's key figures.
inline int NightPageCount(const std::string& pdf) {
  const std::string text = PdfText(pdf);
  int nights = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\f', at), text.size());
    if (text.substr(at, end - at).find("Key figures") != std::string::npos) ++nights;
    at = end + 1;
  }
  return nights;
}

// "page 4 of 4": the last page's number, as the PDF's pages count.
inline std::string LastPageText(const std::string& pdf) {
  const std::string pages = std::to_string(PdfPages(pdf));
  return "page " + pages + " of " + pages;
}

}  // namespace dovra::view::test
