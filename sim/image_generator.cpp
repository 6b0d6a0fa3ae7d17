// SPDX-License-Identifier: MIT
// A logger that records for a while: it writes samples and status records round its ring,
// closes recordings with their table entries, and leaves its markers where a real one does.
#include "dovra/image_generator.h"

#include <array>
#include <chrono>
#include <random>
#include <vector>

namespace dovra {
namespace {

using namespace std::chrono;

constexpr unsigned kIntervalSeconds[] = {2, 6, 30};

// Raw engine output only: the standard distributions differ between library vendors.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : engine_(seed) {}
  unsigned Below(unsigned n) { return static_cast<unsigned>(engine_() % n); }
  unsigned Between(unsigned lo, unsigned hi) { return lo + Below(hi - lo + 1); }
  bool OneIn(unsigned n) { return Below(n) == 0; }

 private:
  std::mt19937 engine_;
};

class LoggerModel {
 public:
  LoggerModel(MemoryImage& image, Dice& dice) : image_(image), dice_(dice) {
    position_ = std::size_t{2} * dice_.Below(kRecordCount);
    clock_ = sys_days{year{2000 + static_cast<int>(dice_.Between(9, 25))} / 1 / 1} +
             days{dice_.Below(365)} + hours{dice_.Below(24)} + minutes{dice_.Below(60)};
  }

  void Record(unsigned records, unsigned intervalCode) {
    unsigned spo2 = dice_.Between(92, 98);
    unsigned pulse = dice_.Between(55, 90);
    for (unsigned i = 0; i < records; ++i) {
      spo2 = Wander(spo2, 80, 100);
      pulse = Wander(pulse, 40, 160);
      if (dice_.OneIn(400)) {
        WriteStatusRun();
      } else {
        // Now and then the pulse is out of the range a logger shows.
        const unsigned shownPulse = dice_.OneIn(997) ? dice_.Below(30) : pulse;
        Put(static_cast<std::uint8_t>(spo2), static_cast<std::uint8_t>(shownPulse));
      }
      clock_ += seconds{kIntervalSeconds[intervalCode]};
    }
  }

  void CloseRecording(std::uint8_t index, unsigned intervalCode) {
    Put(kEndOfRecordingCode, index);
    const std::size_t entry = RecordingEntryOffset(index);
    WriteTime(entry);
    image_[entry + kEntryIntervalByte] = static_cast<std::uint8_t>(intervalCode);
    image_[entry + kEntryIntervalByte + 1] = 0;
    clock_ += hours{dice_.Between(2, 40)};  // the logger lies in a drawer between recordings
  }

  // The open newest recording keeps its time in the time-stamp ring, and the write position is
  // marked in the sample ring.
  void Finish() {
    const unsigned newest = dice_.Below(kTimeStampSlotCount);
    for (unsigned slot = 0; slot <= newest; ++slot) {
      WriteTime(kTimeStampRingOffset + kTimeStampSlotSize * slot);
    }
    const std::size_t markSlot = (newest + 1) % kTimeStampSlotCount;
    image_[kTimeStampRingOffset + kTimeStampSlotSize * markSlot] = kMarkerCode;
    image_[position_] = kMarkerCode;
    image_[NextRecord(position_)] = kBlankCode;
  }

 private:
  unsigned Wander(unsigned value, unsigned lo, unsigned hi) {
    const unsigned step = dice_.Below(3);
    if (step == 0 && value > lo) return value - 1;
    if (step == 2 && value < hi) return value + 1;
    return value;
  }

  void WriteStatusRun() {
    static constexpr std::uint8_t kStatus[] = {kNotCalculatedCode, kFingerOffCode,
                                               kProbeDisconnectedCode};
    const std::uint8_t code = kStatus[dice_.Below(3)];
    for (unsigned n = dice_.Between(1, 20); n > 0; --n) Put(code, 0);
  }

  void Put(std::uint8_t b0, std::uint8_t b1) {
    image_[position_] = b0;
    image_[position_ + 1] = b1;
    position_ = NextRecord(position_);
  }

  void WriteTime(std::size_t at) {
    const auto day = floor<days>(clock_);
    const year_month_day date{day};
    const hh_mm_ss time{clock_ - day};
    image_[at + 0] = static_cast<std::uint8_t>(static_cast<int>(date.year()) - 2000);
    image_[at + 1] = static_cast<std::uint8_t>(static_cast<unsigned>(date.month()));
    image_[at + 2] = static_cast<std::uint8_t>(static_cast<unsigned>(date.day()));
    image_[at + 3] = static_cast<std::uint8_t>(time.hours().count());
    image_[at + 4] = static_cast<std::uint8_t>(time.minutes().count());
    image_[at + 5] = static_cast<std::uint8_t>(time.seconds().count());
  }

  MemoryImage& image_;
  Dice& dice_;
  std::size_t position_;
  sys_seconds clock_;
};

// Writes the six time-stamp bytes of `time` at `at`.
void PutTime(MemoryImage& image, std::size_t at, sys_seconds time) {
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  image[at + 0] = static_cast<std::uint8_t>(static_cast<int>(date.year()) - 2000);
  image[at + 1] = static_cast<std::uint8_t>(static_cast<unsigned>(date.month()));
  image[at + 2] = static_cast<std::uint8_t>(static_cast<unsigned>(date.day()));
  image[at + 3] = static_cast<std::uint8_t>(clock.hours().count());
  image[at + 4] = static_cast<std::uint8_t>(clock.minutes().count());
  image[at + 5] = static_cast<std::uint8_t>(clock.seconds().count());
}

// The records of a planned recording, as byte pairs.
std::vector<std::array<std::uint8_t, 2>> PlannedRecords(const PlannedRecording& r) {
  constexpr unsigned kWobble[] = {0, 0, 1, 1, 2, 1, 1, 0};
  std::vector<std::array<std::uint8_t, 2>> records(r.records);
  for (unsigned i = 0; i < r.records; ++i) {
    records[i] = {static_cast<std::uint8_t>(r.baseline - kWobble[i % std::size(kWobble)]),
                  static_cast<std::uint8_t>(r.pulse + i % 5)};
  }
  for (const PlannedDesaturation& d : r.desaturations) {
    for (unsigned i = d.atRecord; i < d.atRecord + d.records && i < r.records; ++i) {
      records[i] = {static_cast<std::uint8_t>(r.baseline - d.depth),
                    static_cast<std::uint8_t>(r.pulse + 8)};
    }
  }
  for (const PlannedStretch& f : r.fingerOff) {
    for (unsigned i = f.atRecord; i < f.atRecord + f.records && i < r.records; ++i) {
      records[i] = {kFingerOffCode, 0};
    }
  }
  return records;
}

}  // namespace

MemoryImage GeneratePlannedImage(const NightPlan& plan) {
  MemoryImage image;
  image.fill(kBlankCode);
  image[kModelCodeOffset] = plan.modelCode;
  std::size_t position = 0;
  const auto put = [&](std::uint8_t b0, std::uint8_t b1) {
    image[position] = b0;
    image[position + 1] = b1;
    position = NextRecord(position);
  };
  std::uint8_t index = plan.firstIndex;
  for (std::size_t n = 0; n < plan.recordings.size(); ++n, ++index) {
    const PlannedRecording& r = plan.recordings[n];
    for (const auto& record : PlannedRecords(r)) put(record[0], record[1]);
    const unsigned interval = kIntervalSeconds[r.intervalCode];
    const sys_seconds last = r.start + seconds{(r.records - 1) * interval};
    if (n + 1 < plan.recordings.size()) {
      put(kEndOfRecordingCode, index);
      PutTime(image, RecordingEntryOffset(index), last);
      image[RecordingEntryOffset(index) + kEntryIntervalByte] = r.intervalCode;
      image[RecordingEntryOffset(index) + kEntryIntervalByte + 1] = 0;
    } else {
      PutTime(image, kTimeStampRingOffset, last);
      image[kTimeStampRingOffset + kTimeStampSlotSize] = kMarkerCode;
      image[kCurrentIntervalOffset] = r.intervalCode;
    }
  }
  image[position] = kMarkerCode;
  return image;
}

NightPlan SampleNightPlan() {
  NightPlan plan;
  plan.modelCode = 1;
  plan.firstIndex = 3;

  PlannedRecording night;  // 7 hours at 2 s
  night.start = sys_days{year{2025} / 3 / 14} + 22h + 40min;
  night.records = 12600;
  night.intervalCode = 0;
  night.baseline = 96;
  night.pulse = 58;
  night.desaturations = {
      {900, 4, 15},   // 30 s, 4 points: counts at 3 and at 4
      {1350, 3, 10},  // 20 s, 3 points: counts at 3 only
      {1800, 5, 4},   // 8 s: too short to count
      {2250, 3, 5},   // 10 s, exactly the shortest that counts, at 3 only
      {2700, 8, 30},  // 60 s, 8 points, down to 88: counts at 3 and 4, and as T90
  };
  for (unsigned k = 0; k < 20; ++k) {  // a cluster: every 3 minutes, 24 s, 4 points
    night.desaturations.push_back({5400 + 90 * k, 4, 12});
  }
  night.fingerOff = {{3600, 150}, {10800, 30}};  // 5 minutes and 1 minute
  plan.recordings.push_back(night);

  PlannedRecording nap;  // 1 hour at 6 s, the newest recording, still open
  nap.start = sys_days{year{2025} / 3 / 15} + 14h + 5min;
  nap.records = 600;
  nap.intervalCode = 1;
  nap.baseline = 97;
  nap.pulse = 66;
  nap.desaturations = {{100, 4, 6}, {300, 3, 3}};  // 36 s at 4 points; 18 s at 3 points
  nap.fingerOff = {{500, 10}};
  plan.recordings.push_back(nap);
  return plan;
}

MemoryImage GenerateLoggerImage(std::uint32_t seed) {
  MemoryImage image;
  image.fill(kBlankCode);
  Dice dice(seed);
  image[kModelCodeOffset] = static_cast<std::uint8_t>(dice.Below(3));

  LoggerModel logger(image, dice);
  // Enough closed recordings to wrap the ring at least once.
  const unsigned recordings = dice.Between(8, 14);
  std::uint8_t index = static_cast<std::uint8_t>(dice.Below(256));
  for (unsigned r = 0; r < recordings; ++r, ++index) {
    const unsigned interval = dice.Below(3);
    logger.Record(dice.Between(kRecordCount / 8, kRecordCount / 4), interval);
    logger.CloseRecording(index, interval);
  }
  const unsigned currentInterval = dice.Below(3);
  image[kCurrentIntervalOffset] = static_cast<std::uint8_t>(currentInterval);
  logger.Record(dice.Between(200, 4000), currentInterval);
  logger.Finish();
  return image;
}

}  // namespace dovra
