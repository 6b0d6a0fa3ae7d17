// SPDX-License-Identifier: MIT
// Where the walk begins and where the newest time stamp lies, for the marker positions that
// matter.
#include <gtest/gtest.h>

#include "case_name.h"
#include "dovra/memory_image.h"
#include "image_builder.h"

namespace dovra {
namespace {

using test::ImageBuilder;

struct WalkStartCase {
  const char* name;
  friend void PrintTo(const WalkStartCase& c, std::ostream* os) { *os << c.name; }
  std::size_t markerOffset;  // where 0xFE is put; kImageSize for none
  std::uint8_t markerByte;   // 0 for the record's byte 0, 1 for byte 1
  std::size_t expected;
};

class WalkStart : public testing::TestWithParam<WalkStartCase> {};

TEST_P(WalkStart, BeginsTwoRecordsAfterTheFirstMarker) {
  const WalkStartCase& c = GetParam();
  ImageBuilder image;
  if (c.markerOffset < kImageSize) image.At(c.markerOffset + c.markerByte, {kMarkerCode});
  EXPECT_EQ(FindWalkStart(image.Get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, WalkStart,
    testing::Values(
        WalkStartCase{.name = "AtZero", .markerOffset = 0, .markerByte = 0, .expected = 4},
        WalkStartCase{.name = "Middle", .markerOffset = 1000, .markerByte = 0, .expected = 1004},
        WalkStartCase{.name = "SecondLast", .markerOffset = 124668, .markerByte = 0, .expected = 0},
        WalkStartCase{.name = "Last", .markerOffset = 124670, .markerByte = 0, .expected = 2},
        WalkStartCase{.name = "None", .markerOffset = kImageSize, .markerByte = 0, .expected = 0},
        WalkStartCase{.name = "InByteOne", .markerOffset = 1000, .markerByte = 1, .expected = 0},
        WalkStartCase{.name = "InRecordingTable",
                      .markerOffset = kRecordingTableOffset,
                      .markerByte = 0,
                      .expected = 0}),
    test::CaseName());

TEST(WalkStartTest, OnlyTheFirstMarkerCounts) {
  ImageBuilder image;
  image.Record(10, kMarkerCode, 0).Record(20, kMarkerCode, 0);
  EXPECT_EQ(FindWalkStart(image.Get()), 24u);
}

TEST(RingOrderTest, EveryRecordOnceFromAnyStart) {
  for (std::size_t start : {std::size_t{0}, std::size_t{2}, kLastRecordOffset}) {
    std::vector<bool> seen(kRecordCount);
    std::size_t p = start;
    for (std::size_t i = 0; i < kRecordCount; ++i, p = NextRecord(p)) seen[p / 2] = true;
    EXPECT_EQ(p, start);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(kRecordCount));
  }
}

struct StampCase {
  const char* name;
  friend void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::size_t> marks;  // offsets that get 0xFE
  std::optional<std::size_t> expected;
};

class NewestTimeStamp : public testing::TestWithParam<StampCase> {};

TEST_P(NewestTimeStamp, FollowsTheFirstMark) {
  ImageBuilder image(0x00);
  for (std::size_t mark : GetParam().marks) image.At(mark, {kMarkerCode});
  EXPECT_EQ(FindNewestTimeStamp(image.Get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, NewestTimeStamp,
    testing::Values(StampCase{"SlotZeroMarkMeansSlot511", {0x1EF00, 0x1EF10}, 0x1FEF8},
                    StampCase{"MarkInSlotOne", {0x1EF08}, 0x1EF00},
                    StampCase{"MarkInLastSlot", {0x1FEF8}, 0x1FEF0},
                    StampCase{"MarkInFirstSlotsOwnBytesPointsIntoTable", {0x1EF01}, 0x1EEF9},
                    StampCase{"MarkAtSlotZeroByteSeven", {0x1EF07}, 0x1EEFF},
                    StampCase{"MarkAtAnyByteCounts", {0x1EF0B, 0x1EF20}, 0x1EF03},
                    StampCase{"LastByteOfRing", {0x1FEFF}, 0x1FEF7},
                    StampCase{"NoMark", {}, std::nullopt},
                    StampCase{"MarkOutsideRingIgnored", {0x1EEFF, 0x1FF00}, std::nullopt}),
    test::CaseName());

}  // namespace
}  // namespace dovra
