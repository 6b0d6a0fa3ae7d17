// SPDX-License-Identifier: MIT
// The time to write the PDF report of a week: 7 nights of 8 hours at 2 s with about 15
// desaturations an hour, each night's trace an hour a row and the list of every event.
// Usage: bench_report [LANGUAGE (en, ja)] [FILE.pdf]   (FILE.pdf keeps the last report)
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dovra/night_report.h"
#include "dovra/report.h"
#include "dovra/viewer_texts.h"

namespace {

using namespace std::chrono;

// A night from 22:30 for 8 hours: SpO2 95-97 with a dip of 20 s every 4 minutes, 3 or 6 deep, a
// deeper one every 40 minutes, and a stretch of finger off.
dovra::Recording Night(int index, dovra::ClockTime start) {
  dovra::Recording r;
  r.index = index;
  r.intervalSeconds = 2;
  r.closed = true;
  const std::size_t records = 8 * 3600 / 2;
  for (std::size_t i = 0; i < records; ++i) {
    dovra::NightRecord rec{dovra::RecordKind::kSample, static_cast<std::uint8_t>(95 + i % 3),
                           static_cast<std::uint8_t>(58 + i % 9)};
    const std::size_t phase = (i + static_cast<std::size_t>(index) * 17) % 120;
    // Every other dip 3 deep only (ODI3 only), the others 6 and now and then 12.
    const std::size_t dip = (i + static_cast<std::size_t>(index) * 17) / 120;
    if (phase < 10) rec.spo2 = static_cast<std::uint8_t>(dip % 2 ? 94 : dip % 10 == 0 ? 85 : 91);
    if (i >= 9000 && i < 9060) rec = {dovra::RecordKind::kFingerOff, 0, 0};
    r.records.push_back(rec);
  }
  r.lastRecordTime = start + seconds{2 * (records - 1)};
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const bool japanese = argc > 1 && std::string(argv[1]) == "ja";
  const dovra::Texts texts(japanese ? dovra::Language::kJapanese : dovra::Language::kEnglish);
  dovra::Night week{"kv", {}};
  // Seven nights, the fifth missing, one more two months later.
  for (int n = 0; n < 7; ++n) {
    const int day = n < 4 ? 1 + n : 2 + n;
    week.recordings.push_back(
        Night(n + 1, local_days{year{2025} / March / std::chrono::day{static_cast<unsigned>(day)}} +
                         22h + 30min));
  }
  dovra::ReportInput input;
  input.patient = {"Jane Doe", year{1961} / April / std::chrono::day{2}, "A-123"};
  input.referrer = "Sleep Clinic";
  input.reportDate = year{2025} / May / std::chrono::day{1};
  input.events = true;
  input.nights = dovra::ReportNights(week, "week.bin");
  const dovra::view::ReportInfo info{QStringLiteral("bench"), dovra::view::MethodText(texts)};
  std::vector<double> times;
  QByteArray pdf;
  std::size_t pages = 0, events = 0;
  for (const dovra::ReportNight& n : input.nights) events += n.summary.events.size();
  for (int run = 0; run < 5; ++run) {
    std::vector<dovra::view::ReportPage> drawn;
    const auto start = steady_clock::now();
    pdf = dovra::view::RenderReport(texts, input, info, &drawn);
    times.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    pages = drawn.size();
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "report of %zu nights, %zu events, %zu pages, %lld KiB: median %.0f ms, worst %.0f ms"
      " (goal: under 1000 ms)\n",
      input.nights.size(), events, pages, static_cast<long long>(pdf.size() / 1024),
      times[times.size() / 2], times.back());
  if (argc > 2) std::ofstream(argv[2], std::ios::binary).write(pdf.constData(), pdf.size());
  return 0;
}
