// SPDX-License-Identifier: MIT
// The parts of the night view that need only the chart data.
#include <cmath>

#include "dovra/night_view.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

QString Spo2BandLabel(int band) {
  if (band == 0) return QStringLiteral("<80");
  const int low = kSpo2BandLow[static_cast<std::size_t>(band)];
  const int high =
      band + 1 < kSpo2BandCount ? kSpo2BandLow[static_cast<std::size_t>(band) + 1] - 1 : 100;
  return QStringLiteral("%1-%2").arg(low).arg(high);
}

std::array<double, kSpo2BandCount> TimePerSpo2Band(const ChartData& chart) {
  std::array<double, kSpo2BandCount> seconds{};
  if (!chart.interval_known) return seconds;
  for (const ChartPoint& point : chart.points) {
    if (!point.spo2) continue;
    int band = kSpo2BandCount - 1;
    while (band > 0 && *point.spo2 < kSpo2BandLow[static_cast<std::size_t>(band)]) --band;
    seconds[static_cast<std::size_t>(band)] += chart.interval_s;
  }
  return seconds;
}

QString DurationText(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (whole >= 3600) {
    return QStringLiteral("%1 h %2 min")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'));
  }
  if (whole >= 60) {
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1 s").arg(whole);
}

}  // namespace dovra::view
