// SPDX-License-Identifier: MIT
// The parts of the night view that need only the chart data.
#include <cmath>

#include "dovra/night.h"
#include "dovra/night_view.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

namespace {

// "<80", "80-84", ...; the last band "95-100", or with an open end ">100".
QString BandLabel(const unsigned* lows, std::size_t count, std::size_t band, bool openEnd) {
  if (band == 0) return QStringLiteral("<%1").arg(lows[1]);
  if (band + 1 == count) {
    return openEnd ? QStringLiteral(">%1").arg(lows[band] - 1)
                   : QStringLiteral("%1-%2").arg(lows[band]).arg(dovra::kHighestValidSpo2);
  }
  return QStringLiteral("%1-%2").arg(lows[band]).arg(lows[band + 1] - 1);
}

}  // namespace

QString Spo2BandLabel(int band) {
  return BandLabel(dovra::kSpo2BandLow, dovra::kSpo2Bands, static_cast<std::size_t>(band), false);
}

QString PulseBandLabel(int band) {
  return BandLabel(dovra::kPulseBandLow, dovra::kPulseBands, static_cast<std::size_t>(band), true);
}

std::array<double, kSpo2BandCount> TimePerSpo2Band(const ChartData& chart) {
  std::array<double, kSpo2BandCount> seconds{};
  if (!chart.intervalKnown) return seconds;
  for (const ChartPoint& point : chart.points) {
    if (!point.spo2) continue;
    int band = kSpo2BandCount - 1;
    while (band > 0 &&
           *point.spo2 < static_cast<int>(dovra::kSpo2BandLow[static_cast<std::size_t>(band)])) {
      --band;
    }
    seconds[static_cast<std::size_t>(band)] += chart.intervalSeconds;
  }
  return seconds;
}

QString DurationText(double seconds) {
  return QString::fromStdString(FormatDuration(std::llround(seconds)));
}

}  // namespace dovra::view
