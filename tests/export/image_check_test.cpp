// SPDX-License-Identifier: MIT
// The structure check: the images loggers write pass it, each flaw is seen on a small fixture,
// and its measured detection of lost and doubled runs of bytes, as a cable that overflowed
// while the logger sent more than its memory would deliver them.
#include "dovra/image_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dovra/csv_export.h"
#include "dovra/image_generator.h"
#include "image_builder.h"

namespace dovra {
namespace {

using test::ImageBuilder;

MemoryImage SampleImage(const char* name) {
  const std::string bytes =
      test::ReadFileBytes((std::filesystem::path(DOVRA_SAMPLES_DIR) / name).string());
  MemoryImage image{};
  EXPECT_EQ(bytes.size(), image.size()) << name;
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()),
              reinterpret_cast<char*>(image.data()));
  return image;
}

// The generator's memories and the samples: 41 seeds and two files.
std::vector<std::pair<std::string, MemoryImage>> LoggerImages() {
  std::vector<std::pair<std::string, MemoryImage>> images;
  for (std::uint32_t seed = 1; seed <= 41; ++seed) {
    images.emplace_back("generated " + std::to_string(seed), GenerateLoggerImage(seed));
  }
  images.emplace_back("sample-memory.bin", SampleImage("sample-memory.bin"));
  images.emplace_back("sample-night.bin", SampleImage("sample-night.bin"));
  return images;
}

TEST(ImageCheckTest, ImagesAsLoggersWriteThemPass) {
  std::vector<std::pair<std::string, MemoryImage>> images = LoggerImages();
  images.emplace_back("worked example", test::WorkedExampleImage());
  images.emplace_back("planned night", GeneratePlannedImage(SampleNightPlan()));
  images.emplace_back("new logger, nothing recorded",
                      ImageBuilder().Model(0).CurrentInterval(0).Get());
  for (const auto& [name, image] : images) {
    const ImageCheck check = CheckImageStructure(image);
    EXPECT_TRUE(check) << name << ": flaw " << static_cast<int>(check.flaw) << " at "
                       << check.offset;
  }
}

// Each image is made when its case runs: eleven 128 KiB images at once overflow a Windows
// thread's 1 MiB stack.
struct FlawCase {
  const char* name;
  MemoryImage (*image)();
  ImageFlaw flaw;
  std::size_t offset;
};

ImageBuilder Worked() {
  return ImageBuilder(test::WorkedExampleImage());
}

TEST(ImageCheckTest, EachFlawIsSeenWhereItLies) {
  const FlawCase cases[] = {
      {"SpO2 above 100", [] { return Worked().At(0x02, {0x69}).Get(); }, ImageFlaw::kSpO2AboveRange,
       0x02},
      {"records but no marker", [] { return Worked().At(0x0C, {0x60}).Get(); },
       ImageFlaw::kNoWriteMarker, 0},
      {"entry month 13", [] { return Worked().At(0x1E701, {13}).Get(); }, ImageFlaw::kEntryNotATime,
       0x1E700},
      {"entry without interval", [] { return Worked().At(0x1E706, {3}).Get(); },
       ImageFlaw::kEntryInterval, 0x1E706},
      {"newest stamp before the closed recording",
       [] {
         return Worked().At(0x1EF00, {0x09, 0x0C, 0x1F}).Get();
       },
       ImageFlaw::kTimesGoBack, 0x1EF00},
      {"two closed recordings out of order",
       [] {
         return ImageBuilder()
             .At(0, {97, 70, 0x68, 1, 96, 71, 0x68, 2, 0xFE})
             .Entry(1, {20, 5, 1, 8, 0, 0, 0})
             .Entry(2, {20, 5, 1, 7, 0, 0, 0})
             .Model(0)
             .CurrentInterval(0)
             .Get();
       },
       ImageFlaw::kTimesGoBack, RecordingEntryOffset(2)},
      {"stamp mark inside a slot",
       [] { return Worked().At(0x1EF08, {0x00}).At(0x1EF0B, {0xFE}).Get(); },
       ImageFlaw::kStampMarkOffSlot, 0x1EF0B},
      {"open recording, no stamp", [] { return Worked().At(0x1EF08, {0xFF}).Get(); },
       ImageFlaw::kNewestStamp, kTimeStampRingOffset},
      {"newest stamp hour 24", [] { return Worked().At(0x1EF03, {24}).Get(); },
       ImageFlaw::kNewestStamp, 0x1EF00},
      {"no model", [] { return Worked().Model(3).Get(); }, ImageFlaw::kSettings, kModelCodeOffset},
      {"no current interval", [] { return Worked().CurrentInterval(0xFF).Get(); },
       ImageFlaw::kSettings, kCurrentIntervalOffset},
  };
  for (const FlawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageCheck check = CheckImageStructure(c.image());
    EXPECT_EQ(check.flaw, c.flaw);
    EXPECT_EQ(check.offset, c.offset);
  }
}

// What reaches the reader when a run of `length` bytes at `offset` of the logger's stream (its
// memory, then the memory again, as a logger sends that is asked for more) was lost or doubled.
enum class FaultKind { kLoss, kDuplication };
MemoryImage Faulted(const MemoryImage& image, FaultKind kind, std::size_t offset,
                    std::size_t length) {
  std::array<std::uint8_t, 2 * kImageSize> stream{};
  std::copy(image.begin(), image.end(), stream.begin());
  std::copy(image.begin(), image.end(), stream.begin() + kImageSize);
  MemoryImage out = image;
  const auto at = [&](std::size_t n) { return stream.begin() + static_cast<std::ptrdiff_t>(n); };
  if (kind == FaultKind::kLoss) {
    std::copy(at(offset + length), at(kImageSize + length),
              out.begin() + static_cast<std::ptrdiff_t>(offset));
  } else if (offset + length < kImageSize) {
    std::copy(at(offset), at(kImageSize - length),
              out.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  return out;
}

const char* RegionOf(std::size_t offset) {
  if (offset < kRecordingTableOffset) return "sample ring";
  if (offset < kTimeStampRingOffset) return "recording table";
  if (offset < kSettingsOffset) return "time-stamp ring";
  return "settings block";
}

struct Tally {
  int faults = 0;
  int detected = 0;
  int bySettingsOnly = 0;  // of those, seen only in the model or current interval code
  int harmless = 0;        // not detected, but the CSV is the one of the memory as it is
};

// 10,320 faults: 240 on each of the 43 images, at offsets and lengths drawn evenly, half of them
// losses. Faults that leave the image as it was (a doubled run of blank bytes) are not counted.
TEST(ImageCheckTest, MeasuredDetectionOfLostAndDoubledBytes) {
  std::mt19937 dice(20261219);
  std::map<std::string, Tally> byClass;
  Tally all;
  std::vector<std::string> unseen;
  for (const auto& [name, image] : LoggerImages()) {
    const std::string csv = FormatCsv(image);
    for (int n = 0; n < 240; ++n) {
      const auto kind = dice() % 2 == 0 ? FaultKind::kLoss : FaultKind::kDuplication;
      const std::size_t offset = dice() % kImageSize;
      const std::size_t length = 1 + dice() % 4096;
      const MemoryImage faulted = Faulted(image, kind, offset, length);
      if (faulted == image) continue;
      const std::string cls = std::string(RegionOf(offset)) +
                              (kind == FaultKind::kLoss ? ", loss" : ", duplication") +
                              (length % 8 == 0 ? ", length 8n" : ", other length");
      Tally& t = byClass[cls];
      ++t.faults;
      ++all.faults;
      if (const ImageCheck check = CheckImageStructure(faulted); !check) {
        ++t.detected;
        ++all.detected;
        const bool settingsOnly = check.flaw == ImageFlaw::kSettings;
        t.bySettingsOnly += settingsOnly;
        all.bySettingsOnly += settingsOnly;
      } else if (FormatCsv(faulted) == csv) {
        ++t.harmless;
        ++all.harmless;
      } else if (unseen.size() < 40) {
        unseen.push_back(name + ": " + cls + " of " + std::to_string(length) + " at " +
                         std::to_string(offset));
      }
    }
  }
  for (const auto& [cls, t] : byClass) {
    std::printf("%-44s %5d faults, %5.1f%% detected (%4.1f%% by the settings only), %d harmless\n",
                cls.c_str(), t.faults, 100.0 * t.detected / t.faults,
                100.0 * t.bySettingsOnly / t.faults, t.harmless);
  }
  std::printf(
      "all: %d faults, %.2f%% detected (%.2f%% by the settings only), %d not detected "
      "but harmless (CSV unchanged)\n",
      all.faults, 100.0 * all.detected / all.faults, 100.0 * all.bySettingsOnly / all.faults,
      all.harmless);
  for (const std::string& u : unseen) std::printf("not seen: %s\n", u.c_str());
  EXPECT_GE(all.faults, 10000);
  for (const auto& [cls, t] : byClass) EXPECT_EQ(t.detected + t.harmless, t.faults) << cls;
}

// Random offsets seldom hit the last slots and the settings block, where a fault shifts only a
// few read bytes: every offset there, with short and long runs.
TEST(ImageCheckTest, FaultsInTheLastBytesAreSeenOrHarmless) {
  const std::size_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 100, 4096};
  int faults = 0, detected = 0, harmless = 0;
  std::vector<std::tuple<std::string, std::size_t, std::string>> unseen;
  for (const auto& [name, image] : LoggerImages()) {
    if (name != "generated 1" && name != "sample-memory.bin" && name != "sample-night.bin")
      continue;
    const std::string csv = FormatCsv(image);
    for (std::size_t offset = kTimeStampRingEnd - 8; offset < kImageSize; ++offset) {
      for (const std::size_t length : lengths) {
        for (const FaultKind kind : {FaultKind::kLoss, FaultKind::kDuplication}) {
          const MemoryImage faulted = Faulted(image, kind, offset, length);
          if (faulted == image) continue;
          ++faults;
          if (!CheckImageStructure(faulted)) {
            ++detected;
          } else if (FormatCsv(faulted) == csv) {
            ++harmless;
          } else {
            char text[80];
            std::snprintf(text, sizeof text, "%s of %zu at 0x%05zX",
                          kind == FaultKind::kLoss ? "loss" : "duplication", length, offset);
            unseen.emplace_back(name, offset, text);
          }
        }
      }
    }
  }
  std::printf("last bytes: %d faults, %d detected, %d harmless, %zu not seen:\n", faults, detected,
              harmless, unseen.size());
  for (const auto& [name, offset, text] : unseen) {
    std::printf("  %s: %s\n", name.c_str(), text.c_str());
    // Only a fault inside the settings block can leave both codes plausible.
    EXPECT_GE(offset, kSettingsOffset) << name << ": " << text;
  }
}

}  // namespace
}  // namespace dovra
