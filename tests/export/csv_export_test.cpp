// SPDX-License-Identifier: MIT
// The CSV text, byte for byte: the worked example, the record kinds, footers and time stamps.
#include <gtest/gtest.h>

#include <cstdio>

#include "case_name.h"
#include "dovra/csv_export.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {
namespace {

using test::ImageBuilder;
using test::IsOk;

constexpr const char* kHeader = "Model,\r\n\r\nSpO2,HR\r\n\r\n";

TEST(CsvExportTest, WorkedExampleMatchesGoldenFile) {
  const std::string golden = test::ReadFileBytes(DOVRA_TEST_DATA "/worked_example.csv");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(FormatCsv(test::WorkedExampleImage()), golden);
}

TEST(CsvExportTest, BlankImageHasOnlyTheTwoHeaderLines) {
  EXPECT_EQ(FormatCsv(ImageBuilder().Get()), kHeader);
}

struct ModelCase {
  std::uint8_t code;
  const char* line;
};

TEST(CsvExportTest, ModelLineByCode) {
  for (const ModelCase& c : {ModelCase{0, "Model,k"}, ModelCase{1, "Model,kv"},
                             ModelCase{2, "Model,kvz"}, ModelCase{3, "Model,"}}) {
    const std::string text = FormatCsv(ImageBuilder().Model(c.code).Get());
    EXPECT_EQ(text.substr(0, text.find('\r')), c.line) << int(c.code);
  }
}

// One record at offset 0 (no marker, so the walk starts there) and no footer data: the line
// it writes comes right after the header, followed by nothing but the closing footer, which
// here holds no time stamp and no interval.
struct RecordCase {
  const char* name;
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
  std::uint8_t b0;
  std::uint8_t b1;
  const char* lines;
};

class RecordLine : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordLine, IsWrittenAsShown) {
  const RecordCase& c = GetParam();
  const MemoryImage image = ImageBuilder().Record(0, c.b0, c.b1).CurrentInterval(9).Get();
  EXPECT_EQ(FormatCsv(image), std::string(kHeader) + c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordLine,
    testing::Values(RecordCase{"Sample", 98, 72, "98,72\r\n"},
                    RecordCase{"Pulse29Hidden", 97, 29, "97,\r\n"},
                    RecordCase{"Pulse30Shown", 97, 30, "97,30\r\n"},
                    RecordCase{"Pulse240Shown", 97, 240, "97,240\r\n"},
                    RecordCase{"Pulse241Hidden", 97, 241, "97,\r\n"},
                    RecordCase{"SpO2Zero", 0, 0, "0,\r\n"},
                    RecordCase{"SpO2_105", 0x69, 0x50, "105,80\r\n"},
                    RecordCase{"SpO2_253", 253, 100, "253,100\r\n"},
                    RecordCase{"NotCalculated", 0x65, 72, ",,Not calculated\r\n"},
                    RecordCase{"FingerOff", 0x66, 0, ",,Finger off\r\n"},
                    RecordCase{"ProbeDisconnected", 0x67, 200, ",,Probe disconnected\r\n"},
                    RecordCase{"Blank", 0xFF, 72, ""}, RecordCase{"Marker", 0xFE, 72, ""}),
    test::CaseName());

struct StampCase {
  std::array<std::uint8_t, 6> stamp;
  const char* line;
};

TEST(CsvExportTest, TimeStampLeadingZeros) {
  for (const StampCase& c : {
           StampCase{{9, 12, 31, 23, 59, 58}, "Last record time,2009/12/31 23:59:58"},
           StampCase{{0, 1, 1, 0, 0, 0}, "Last record time,2000/1/1 0:00:00"},
           StampCase{{10, 1, 1, 0, 5, 0}, "Last record time,2010/1/1 0:05:00"},
           StampCase{{10, 1, 1, 0, 10, 9}, "Last record time,2010/1/1 0:10:09"},
           StampCase{{99, 2, 3, 4, 9, 10}, "Last record time,2099/2/3 4:09:10"},
           StampCase{{100, 2, 3, 4, 5, 6}, "Last record time,20100/2/3 4:05:06"},
           StampCase{{255, 255, 255, 255, 255, 255}, "Last record time,20255/255/255 255:255:255"},
       }) {
    ImageBuilder image;
    image.Record(0, 98, 72).Record(1, kEndOfRecordingCode, 7);
    image.At(RecordingEntryOffset(7),
             {c.stamp[0], c.stamp[1], c.stamp[2], c.stamp[3], c.stamp[4], c.stamp[5], 2});
    EXPECT_EQ(FormatCsv(image.Get()),
              std::string(kHeader) + "98,72\r\n" + c.line + "\r\nRecord interval (sec),30\r\n\r\n");
  }
}

TEST(CsvExportTest, IntervalLineByCode) {
  const char* expected[] = {"Record interval (sec),2\r\n", "Record interval (sec),6\r\n",
                            "Record interval (sec),30\r\n", ""};
  for (std::uint8_t code = 0; code < 4; ++code) {
    const MemoryImage image = ImageBuilder().Record(0, 98, 72).CurrentInterval(code).Get();
    EXPECT_EQ(FormatCsv(image), std::string(kHeader) + "98,72\r\n" + expected[code]);
  }
}

TEST(CsvExportTest, BlankTableEntryGivesNoIntervalButTheEmptyLine) {
  const MemoryImage image =
      ImageBuilder().Record(0, 98, 72).Record(1, kEndOfRecordingCode, 255).Get();
  EXPECT_EQ(FormatCsv(image),
            std::string(kHeader) + "98,72\r\nLast record time,20255/255/255 255:255:255\r\n\r\n");
}

TEST(CsvExportTest, RecordingIndex255UsesTheLastTableEntry) {
  ImageBuilder image;
  image.Record(0, 98, 72).Record(1, kEndOfRecordingCode, 255);
  image.At(0x1EEF8, {12, 6, 7, 8, 9, 10, 1});
  EXPECT_EQ(FormatCsv(image.Get()),
            std::string(kHeader) +
                "98,72\r\nLast record time,2012/6/7 8:09:10\r\nRecord interval (sec),6\r\n\r\n");
}

TEST(CsvExportTest, FooterOnlyAfterLinesSinceTheLastEnd) {
  ImageBuilder image;
  image.Entry(0, {1, 1, 1, 1, 1, 1, 0}).Entry(1, {2, 2, 2, 2, 2, 2, 0});
  image
      .Record(0, kEndOfRecordingCode, 0)  // before any line: no footer
      .Record(1, 0xFF, 0)                 // writes nothing
      .Record(2, kEndOfRecordingCode, 1)  // still no line: no footer
      .Record(3, 95, 60)                  // one line
      .Record(4, kEndOfRecordingCode, 1)  // footer for entry 1
      .Record(5, kEndOfRecordingCode, 0)  // right after another end: no footer
      .Record(6, kMarkerCode, 0)          // the write position: the walk starts at 8
      .CurrentInterval(0);
  // The walk starts two records after the marker and visits records 0..6 last.
  EXPECT_EQ(FormatCsv(image.Get()),
            std::string(kHeader) +
                "95,60\r\nLast record time,2002/2/2 2:02:02\r\nRecord interval (sec),2\r\n\r\n");
}

TEST(CsvExportTest, ClosingFooterTakesTheSettingsIntervalAndTheNewestStamp) {
  ImageBuilder image;
  image.Record(0, 98, 72).Entry(0, {1, 1, 1, 1, 1, 1, 0}).CurrentInterval(2);
  image.At(kTimeStampRingOffset, {kMarkerCode});
  image.At(0x1FEF8, {20, 5, 6, 7, 8, 9});
  EXPECT_EQ(FormatCsv(image.Get()), std::string(kHeader) +
                                        "98,72\r\nLast record time,2020/5/6 7:08:09\r\n"
                                        "Record interval (sec),30\r\n");
}

TEST(CsvExportTest, ClosedNewestRecordingEndsWithTheFootersEmptyLine) {
  ImageBuilder image;
  image.Record(0, 98, 72).Record(1, kEndOfRecordingCode, 0).Entry(0, {1, 2, 3, 4, 5, 6, 0});
  image.At(0x1EF08, {kMarkerCode}).CurrentInterval(1);
  EXPECT_EQ(FormatCsv(image.Get()), std::string(kHeader) +
                                        "98,72\r\nLast record time,2001/2/3 4:05:06\r\n"
                                        "Record interval (sec),2\r\n\r\n");
}

TEST(CsvExportTest, ExportWritesTheSameTextAndClosesTheFile) {
  const test::ScratchDir dir("dovra_export");
  const std::string path = (dir / "export_test.csv").string();
  FilePtr out(std::fopen(path.c_str(), "wb"));
  ASSERT_TRUE(out);
  const MemoryImage image = test::WorkedExampleImage();
  const Status result = ExportCsv(image, std::move(out));
  EXPECT_THAT(result, IsOk());
  EXPECT_EQ(test::ReadFileBytes(path), FormatCsv(image));
}

TEST(CsvExportTest, WriteFailureIsReported) {
  FilePtr out(std::fopen("/dev/full", "wb"));
  if (!out) GTEST_SKIP() << "/dev/full is not available here";
  const Status result = ExportCsv(test::WorkedExampleImage(), std::move(out));
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.message().find("No space left"), std::string::npos) << result.message();
}

TEST(CsvExportTest, NoStreamIsAFailureNotACrash) {
  const Status result = ExportCsv(test::WorkedExampleImage(), nullptr);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.code(), ErrorCode::kCannotWrite);
  // Only the reason: the sentence around it, naming the file, is the caller's, in its language.
  EXPECT_EQ(result.message(), "it is not open");
}

}  // namespace
}  // namespace dovra
