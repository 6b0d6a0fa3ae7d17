// SPDX-License-Identifier: MIT
// Makes realistic logger memories for the simulator, the demo, tests and benchmarks: several
// closed recordings, status records, a newest open recording, a wrapped ring and its markers.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "dovra/memory_image.h"

namespace dovra {

// The same seed gives the same image on every platform.
MemoryImage GenerateLoggerImage(std::uint32_t seed);

// A recording laid out in advance, so that its figures are known. Its SpO2 moves between
// baseline - 2 and baseline with a period of 8 records (so that the highest value of any
// 120 s with 8 records or more in it is the baseline); a planned desaturation holds
// baseline - depth (and the pulse 8 higher) for its records; a finger-off stretch is that many
// finger-off status records.
struct PlannedDesaturation {
  unsigned atRecord = 0;
  unsigned depth = 0;    // percentage points below the baseline
  unsigned records = 0;  // its length is records x interval
};
struct PlannedStretch {
  unsigned atRecord = 0;
  unsigned records = 0;
};
struct PlannedRecording {
  std::chrono::sys_seconds start;  // the logger's local clock, time of the first record
  unsigned records = 0;
  std::uint8_t intervalCode = 0;
  unsigned baseline = 96;
  unsigned pulse = 60;
  std::vector<PlannedDesaturation> desaturations;
  std::vector<PlannedStretch> fingerOff;
};
struct NightPlan {
  std::uint8_t modelCode = 1;
  std::uint8_t firstIndex = 0;  // recording-table entry of the first recording, then counting up
  // All but the last are closed by an end-of-recording record; the last stays open (the
  // logger's newest recording, its time in the time-stamp ring).
  std::vector<PlannedRecording> recordings;
};

MemoryImage GeneratePlannedImage(const NightPlan& plan);
// The plan of samples/sample-night.bin: one night at 2 s with 24 planned 3 % and 22 planned 4 %
// desaturations that count, and a nap the next afternoon at 6 s, still open.
NightPlan SampleNightPlan();

}  // namespace dovra
