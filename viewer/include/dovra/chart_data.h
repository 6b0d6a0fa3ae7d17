// SPDX-License-Identifier: MIT
// What the chart of one recording shows, in the recording's own time (seconds from its first
// record), independent of how it is drawn: filled from the night model, drawn by the one
// renderer on the screen, in PNG pictures and in the PDF report.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dovra/night_summary.h"

namespace dovra::view {

// The status records that interrupt the values; each is drawn as a band of its own colour.
enum class BandKind { kFingerOff, kNotCalculated, kProbeDisconnected };

// A stretch of time in seconds from the recording's first record, begin inclusive.
struct TimeSpan {
  double beginSeconds = 0;
  double endSeconds = 0;
  double Length() const { return endSeconds - beginSeconds; }
};

struct Band {
  BandKind kind;
  TimeSpan span;
};

// One record slot; a value the logger did not measure validly is absent and drawn as a gap.
struct ChartPoint {
  std::optional<int> spo2;
  std::optional<int> pulse;
};

struct ChartData {
  // One slot's length. A recording whose interval is unknown is drawn on record numbers:
  // intervalSeconds is then 1 and intervalKnown false.
  double intervalSeconds = 1;
  bool intervalKnown = true;
  // Point i stands for [i * intervalSeconds, (i + 1) * intervalSeconds).
  std::vector<ChartPoint> points;
  std::vector<Band> bands;  // merged runs of status records
  // The summary's desaturations (the counted and the prolonged ones, all at least eventDepth
  // deep), in seconds from the first record as the chart's times are; the chart reads their
  // times, baseline and nadir.
  std::vector<Desaturation> events;
  unsigned eventDepth = 3;  // the least depth of them, percentage points
  // The clock time of the first record as seconds since 1970-01-01 00:00 of the logger's own
  // clock (no time zone); none when the recording has no clock times.
  std::optional<std::int64_t> clockStart;

  double Duration() const { return intervalSeconds * static_cast<double>(points.size()); }
  double TimeOf(std::size_t i) const { return intervalSeconds * static_cast<double>(i); }
};

}  // namespace dovra::view
