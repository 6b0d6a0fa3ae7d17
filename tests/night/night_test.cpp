// SPDX-License-Identifier: MIT
// The night model: record times by the timeline rules, the CSV read back into the same model as
// the memory, and a malformed CSV named by its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dovra/csv_export.h"
#include "dovra/image_file.h"
#include "dovra/image_generator.h"
#include "dovra/night.h"
#include "dovra/replacing_file.h"
#include "dovra/sleep_period.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

using test::ImageBuilder;

// Renders what TimeOf gives for each record index as ISO text, with "-" where it gives no time, so
// a table case can state its times as plain strings and a wrong record count fails too.
std::vector<std::string> Times(const Recording& r) {
  std::vector<std::string> times;
  for (std::size_t i = 0; i < r.records.size(); ++i) {
    const std::optional<ClockTime> t = r.TimeOf(i);
    times.push_back(t ? FormatIsoTime(*t) : "-");
  }
  return times;
}

struct TimelineCase {
  const char* name;
  MemoryImage image;
  std::size_t recording;  // 0-based
  std::vector<std::string> times;
  bool clock;
  const char* start;  // "-" when none
  const char* end;
};

// Records at the front of the ring; the marker after them makes the walk start right behind.
ImageBuilder Closed(std::initializer_list<std::uint8_t> records,
                    std::initializer_list<std::uint8_t> entry) {
  // Only the record bytes and table entry 0 are set here; the caller writes the closing marker
  // itself. In {98, 72, 0x68, 0, 0xFE} the byte after 0x68 is the number of the table entry, so it
  // must be 0 for this entry to apply.
  ImageBuilder b;
  b.At(0, records).Entry(0, entry);
  return b;
}

// The stamp belongs to the last record and the others are counted back from it. The first case has
// three records, a stamp of 23:59:58 and interval code 1, which is 6 s: 58 - 2 x 6 puts the start
// at :46, and the end lies one interval after the last record, at 00:00:04. In the second case
// four records at 2 s run back from 00:00:04 on February 29 to 23:59:58 on the 28th, as the two
// status records count and the 0xFF pair does not.
TEST(TimelineTest, RecordTimesFollowTheRules) {
  // Static: each case holds a whole memory, more together than a Windows thread's 1 MiB stack.
  static const TimelineCase cases[] = {
      {"ordinary recording",
       Closed({98, 72, 97, 74, 96, 70, 0x68, 0, 0xFE}, {9, 12, 31, 23, 59, 58, 1}).Get(),
       0,
       {"2009-12-31T23:59:46", "2009-12-31T23:59:52", "2009-12-31T23:59:58"},
       true,
       "2009-12-31T23:59:46",
       "2010-01-01T00:00:04"},
      {"status records take a slot, 0xFF records none",
       Closed({98, 72, 0x66, 0, 0xFF, 0xFF, 0x65, 0, 97, 31, 0x68, 0, 0xFE},
              {12, 2, 29, 0, 0, 4, 0})
           .Get(),
       0,
       {"2012-02-28T23:59:58", "2012-02-29T00:00:00", "2012-02-29T00:00:02", "2012-02-29T00:00:04"},
       true,
       "2012-02-28T23:59:58",
       "2012-02-29T00:00:06"},
      {"blank table entry", Closed({98, 72, 0x68, 7, 0xFE}, {}).Get(), 0, {"-"}, false, "-", "-"},
      {"impossible date (February 30)",
       Closed({98, 72, 0x68, 0, 0xFE}, {10, 2, 30, 12, 0, 0, 1}).Get(),
       0,
       {"-"},
       false,
       "-",
       "-"},
      {"hour 24",
       Closed({98, 72, 0x68, 0, 0xFE}, {10, 2, 3, 24, 0, 0, 1}).Get(),
       0,
       {"-"},
       false,
       "-",
       "-"},
      {"interval code 7",
       Closed({98, 72, 0x68, 0, 0xFE}, {10, 2, 3, 12, 0, 0, 7}).Get(),
       0,
       {"-"},
       false,
       "-",
       "-"},
      {"still-open newest recording",
       ImageBuilder()
           .At(0, {98, 72, 97, 74, 0xFE})
           .At(kTimeStampRingOffset, {25, 6, 1, 7, 0, 30, 0xFF, 0xFF, 0xFE})
           .CurrentInterval(2)
           .Get(),
       0,
       {"2025-06-01T07:00:00", "2025-06-01T07:00:30"},
       true,
       "2025-06-01T07:00:00",
       "2025-06-01T07:01:00"},
      {"open recording without a newest time stamp",
       ImageBuilder().At(0, {98, 72, 0xFE}).CurrentInterval(0).Get(),
       0,
       {"-"},
       false,
       "-",
       "-"},
      {"worked example, first recording",
       test::WorkedExampleImage(),
       0,
       {"2009-12-31T23:59:46", "2009-12-31T23:59:52", "2009-12-31T23:59:58"},
       true,
       "2009-12-31T23:59:46",
       "2010-01-01T00:00:04"},
      {"worked example, second recording",
       test::WorkedExampleImage(),
       1,
       {"2010-01-01T00:10:03", "2010-01-01T00:10:05"},
       true,
       "2010-01-01T00:10:03",
       "2010-01-01T00:10:07"},
  };
  // One bad field is enough to lose the clock: February 30, hour 24 or interval code 7 turns the
  // times, start and end into "-", while the recording itself stays in the model.
  for (const TimelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Night night = NightFromImage(c.image);
    // Stops before the index below can run past the end. Being an ASSERT, it leaves the whole
    // test, so the later cases are then not run.
    ASSERT_GT(night.recordings.size(), c.recording);
    const Recording& r = night.recordings[c.recording];
    // The model numbers recordings from 1, while the case gives a position from 0.
    EXPECT_EQ(r.index, static_cast<int>(c.recording) + 1);
    EXPECT_EQ(Times(r), c.times);
    EXPECT_EQ(r.HasClockTimes(), c.clock);
    // An empty optional becomes "-" before it could be dereferenced. The conditional yields a
    // std::string, so the comparison with the const char* field is by content and not by address.
    EXPECT_EQ(r.Start() ? FormatIsoTime(*r.Start()) : "-", c.start);
    EXPECT_EQ(r.End() ? FormatIsoTime(*r.End()) : "-", c.end);
  }
}

TEST(TimelineTest, RecordingsWithoutClockKeepRelativeTimes) {
  // Month 13 spoils only the date; interval code 2 still gives 30 s. Record 1 therefore lies 30 s
  // after record 0, and the two records last 60 s without any clock time.
  const Night invalidDate =
      NightFromImage(Closed({98, 72, 97, 0, 0x68, 0, 0xFE}, {10, 13, 1, 0, 0, 0, 2}).Get());
  const Recording& r = invalidDate.recordings.at(0);
  EXPECT_FALSE(r.HasClockTimes());
  EXPECT_EQ(r.OffsetOf(1), 30);
  EXPECT_EQ(r.Duration(), 60);
  EXPECT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[1], (NightRecord{RecordKind::kSample, 97, 0}));  // pulse 0: none shown

  // The reverse case: the date is real, but code 3 gives no interval. Even record 0 then has no
  // offset, while the last record's time is kept, since it needs no interval.
  const Night noInterval =
      NightFromImage(Closed({98, 72, 0x68, 0, 0xFE}, {10, 1, 1, 0, 0, 0, 3}).Get());
  EXPECT_FALSE(noInterval.recordings.at(0).OffsetOf(0));
  EXPECT_TRUE(noInterval.recordings.at(0).lastRecordTime);
}

TEST(TimelineTest, WorkedExampleModel) {
  // One image covers both states, a closed recording at 6 s and a still-open one at 2 s. A status
  // record holds 0 for both values, so its kind must be compared too; {96, 0} is still a sample,
  // only without a pulse.
  const Night night = NightFromImage(test::WorkedExampleImage());
  EXPECT_EQ(night.model, "kv");
  ASSERT_EQ(night.recordings.size(), 2u);
  const Recording& first = night.recordings[0];
  EXPECT_TRUE(first.closed);
  EXPECT_EQ(first.intervalSeconds, 6u);
  EXPECT_EQ(first.records, (std::vector<NightRecord>{{RecordKind::kSample, 98, 72},
                                                     {RecordKind::kSample, 97, 74},
                                                     {RecordKind::kFingerOff, 0, 0}}));
  const Recording& second = night.recordings[1];
  EXPECT_FALSE(second.closed);
  EXPECT_EQ(second.intervalSeconds, 2u);
  EXPECT_EQ(second.lastRecordStamp, (TimeStamp{10, 1, 1, 0, 10, 5}));
  EXPECT_EQ(second.records, (std::vector<NightRecord>{{RecordKind::kSample, 96, 0},
                                                      {RecordKind::kNotCalculated, 0, 0}}));
}

std::string WithLf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

struct CalendarCase {
  const char* name;
  const char* start;  // the first record's clock time, "YYYY-MM-DD HH:MM"
  std::int64_t hours, minutes;
  const char* nightDate;
  PeriodKind kind;  // of the recording alone
};

TEST(CalendarTest, NightDateAndTheKindOfARecordingAlone) {
  // The date turns at 06:00: a start at 05:59 on January 1 counts to December 31, one at 06:00 to
  // January 1 itself. A night or day sleep also needs a length from 3 h to 24 h, both included, so
  // 2 h 59 min and 25 h are plain recordings.
  const CalendarCase cases[] = {
      {"an evening start", "2025-03-14 22:40", 7, 0, "2025-03-14", PeriodKind::kNight},
      {"after midnight counts to the evening before", "2025-03-15 01:10", 5, 0, "2025-03-14",
       PeriodKind::kNight},
      {"noon is its own day", "2025-03-15 12:00", 1, 0, "2025-03-15", PeriodKind::kRecording},
      {"an afternoon nap of an hour", "2025-03-15 14:05", 1, 0, "2025-03-15",
       PeriodKind::kRecording},
      {"3 h in the morning is a sleep of that day", "2025-03-15 09:00", 3, 0, "2025-03-15",
       PeriodKind::kDaySleep},
      {"just under 3 h in the day is not", "2025-03-15 09:00", 2, 59, "2025-03-15",
       PeriodKind::kRecording},
      {"a short one across midnight is not a night", "2025-03-14 23:30", 1, 0, "2025-03-14",
       PeriodKind::kRecording},
      {"exactly 24 h", "2025-03-14 20:00", 24, 0, "2025-03-14", PeriodKind::kNight},
      {"25 hours", "2025-03-14 20:00", 25, 0, "2025-03-14", PeriodKind::kRecording},
      {"82 hours", "2025-03-14 20:00", 82, 0, "2025-03-14", PeriodKind::kRecording},
      {"New Year's morning is the new year's", "2026-01-01 06:00", 2, 0, "2026-01-01",
       PeriodKind::kRecording},
      {"New Year's night", "2026-01-01 05:59", 4, 0, "2025-12-31", PeriodKind::kNight},
  };
  for (const CalendarCase& c : cases) {
    SCOPED_TRACE(c.name);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    // All five numbers must be read, or a start mistyped in the table would be tested as a date
    // with zeros in it.
    ASSERT_EQ(std::sscanf(c.start, "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi), 5);
    Recording r;
    // At 60 s a record stands for one minute, so the length in minutes is the record count: 7 h
    // gives 420. The records keep their default values, as this test sets only their number, their
    // interval and the last time.
    r.intervalSeconds = 60;
    r.records.assign(static_cast<std::size_t>(c.hours * 60 + c.minutes), {});
    // Local days carry no time zone, so no daylight saving change can shift the sum.
    const auto start = std::chrono::local_days{std::chrono::year{y} / mo / d} +
                       std::chrono::hours{h} + std::chrono::minutes{mi};
    // A recording holds the time of its last record, not of its first: 420 records from 22:40 put
    // the last at 05:39 and the end at 05:40. A count of 0 would wrap in the unsigned subtraction;
    // the shortest case has 60 records.
    r.lastRecordTime = start + std::chrono::minutes{r.records.size() - 1};
    const auto date = NightDate(r);
    ASSERT_TRUE(date);
    EXPECT_EQ(FormatIsoDate(*date), c.nightDate);
    const PeriodPiece pieces[] = {PieceOf(r, "kv")};
    const std::vector<SleepPeriod> periods = SleepPeriods(pieces);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].kind, c.kind);
    EXPECT_EQ(periods[0].date, date);
  }
  // Records and an interval, but no last record time: there is no date to give, yet the recording
  // still forms a period, marked kNoClock, instead of being dropped.
  Recording noClock;
  noClock.intervalSeconds = 2;
  noClock.records.assign(10, {});
  EXPECT_FALSE(NightDate(noClock));
  const PeriodPiece pieces[] = {PieceOf(noClock, "kv")};
  EXPECT_EQ(SleepPeriods(pieces).at(0).kind, PeriodKind::kNoClock);
}

TEST(NightCsvTest, CsvAndImageOfOneMemoryGiveOneModel) {
  // The hand-made images cover a blank memory, an entry with values out of range such as year 100
  // and interval code 9, and an open recording with an interval but no stamp. Here the CSV has
  // little or odd data from which to rebuild the model.
  std::vector<std::pair<std::string, MemoryImage>> images = {
      {"worked example", test::WorkedExampleImage()},
      {"blank", ImageBuilder().Get()},
      {"blank entry, odd stamps",
       Closed({98, 72, 0x69, 80, 0x68, 5, 97, 74, 0xFE}, {})
           .Entry(5, {100, 1, 1, 0, 5, 0, 9})
           .At(kTimeStampRingOffset, {0xFE})
           .At(kTimeStampRingOffset + 8 * 511, {255, 255, 255, 255, 255, 255})
           .Get()},
      {"open recording with interval only",
       ImageBuilder().At(0, {98, 72, 0xFE}).CurrentInterval(1).Get()},
  };
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    images.emplace_back("generated " + std::to_string(seed), GenerateLoggerImage(seed));
  }
  // The fuzz seeds, padded with blank bytes as the fuzz target reads them.
  for (const auto& entry : std::filesystem::directory_iterator(DOVRA_FUZZ_CORPUS)) {
    const std::string bytes = test::ReadFileBytes(entry.path().string());
    MemoryImage image;
    // The fill has to come before the copy, which overwrites only as many bytes as the seed has.
    // The minimum in the copy keeps a seed longer than the memory from running past the array.
    image.fill(kBlankCode);
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()),
                reinterpret_cast<char*>(image.data()));
    images.emplace_back("seed " + entry.path().filename().string(), image);
  }
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    const Night fromImage = NightFromImage(image);
    const std::string csv = FormatCsv(image);
    // CR LF and LF alone must read the same, so a CSV whose line ends were converted still gives
    // the same model.
    for (const std::string& text : {csv, WithLf(csv)}) {
      const Result<Night> fromCsv = NightFromCsv(text);
      ASSERT_THAT(fromCsv, IsOk());
      EXPECT_TRUE(*fromCsv == fromImage);
    }
  }
}

struct MalformedCase {
  const char* name;
  std::string text;
  const char* message;  // the start of the message
};

TEST(NightCsvTest, MalformedCsvIsNamedWithItsLine) {
  const std::string head = "Model,kv\r\n\r\nSpO2,HR\r\n\r\n";
  const MalformedCase cases[] = {
      {"no model line", "SpO2,HR\r\n", "line 1: the file does not start"},
      {"unknown model", "Model,xyz\r\n\r\nSpO2,HR\r\n\r\n", "line 1: \"Model,xyz\" names no model"},
      {"no column line", "Model,k\r\n\r\nSpO2\r\n\r\n", "line 3: \"SpO2,HR\" was expected"},
      {"letters in a sample", head + "98,72\r\n9a,72\r\n", "line 6: \"9a,72\" is neither"},
      {"SpO2 with a leading zero", head + "098,72\r\n", "line 5: \"098,72\" is not a record"},
      {"status code as SpO2", head + "101,72\r\n", "line 5: \"101,72\" is not"},
      {"pulse not shown by the export", head + "98,29\r\n", "line 5: \"98,29\" is not"},
      {"unknown status", head + ",,Finger on\r\n", "line 5: \",,Finger on\" is not"},
      {"footer before any record", head + "Record interval (sec),2\r\n", "line 5:"},
      {"empty line before any record", head + "\r\n", "line 5:"},
      {"bad time stamp", head + "98,72\r\nLast record time,2009/12/31 23:5:58\r\n",
       "line 6: \"Last record time,2009/12/31 23:5:58\" holds no time stamp"},
      {"bad interval",
       head + "98,72\r\nLast record time,2009/12/31 23:59:58\r\n"
              "Record interval (sec),5\r\n",
       "line 7: \"Record interval (sec),5\" gives no record interval"},
      {"record inside a footer",
       head + "98,72\r\nLast record time,2009/12/31 23:59:58\r\n97,70\r\n",
       "line 7: \"97,70\" does not belong"},
      {"lines after the open footer", head + "98,72\r\nRecord interval (sec),2\r\n97,70\r\n",
       "line 7: nothing may follow"},
      // Cut off mid-line, the last line could still read as a record or a footer.
      {"cut off after a comma", head + "98,72\r\n97,", "line 6: the file is cut short"},
      {"cut off before CR LF", head + "98,72\r\nRecord interval (sec),2",
       "line 6: the file is cut short"},
      {"cut off between CR and LF", head + "98,72\r", "line 5: the file is cut short"},
      {"cut off in the header", "Model,kv", "line 1: the file is cut short"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Night> night = NightFromCsv(c.text);
    ASSERT_FALSE(night);
    // Only the start is compared, which leaves the rest of the wording free. When the message is
    // shorter than expected, substr returns what there is and the check fails in the normal way.
    EXPECT_EQ(night.message().substr(0, std::string(c.message).size()), c.message)
        << night.message();
  }
}

TEST(NightCsvTest, ReadNightTellsTheInputsApartByContent) {
  test::ScratchDir dir("night");
  const MemoryImage image = test::WorkedExampleImage();
  // The temporary stream is destroyed at the end of its statement, so the file is flushed and
  // closed before ReadNight opens it. Binary mode keeps the bytes as given; text mode on Windows
  // would add a CR before each LF.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.Path() / name, std::ios::binary) << bytes;
    return dir.Path() / name;
  };
  const std::string imageBytes(image.begin(), image.end());
  const Night expected = NightFromImage(image);

  const Result<Night> fromImage = ReadNight(write("night.csv", imageBytes));  // name misleads
  ASSERT_THAT(fromImage, IsOk());
  EXPECT_TRUE(*fromImage == expected);
  const Result<Night> fromCsv = ReadNight(write("night.bin", FormatCsv(image)));
  ASSERT_THAT(fromCsv, IsOk());
  EXPECT_TRUE(*fromCsv == expected);

  const Result<Night> neither = ReadNight(write("short.bin", imageBytes.substr(0, 1000)));
  ASSERT_FALSE(neither);
  EXPECT_NE(neither.message().find("neither a logger memory image"), std::string::npos);
  // This text begins as a CSV should, so it is reported as a damaged one, with file name and line,
  // and not as an input of neither kind.
  const Result<Night> damaged =
      ReadNight(write("damaged.csv", "Model,kv\r\n\r\nSpO2,HR\r\n\r\nx\r\n"));
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.message().find("damaged.csv: line 5:"), std::string::npos) << damaged.message();
  const Result<Night> missing = ReadNight(dir.Path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("cannot open"), std::string::npos);
}

// Each failure of reading an input or writing a file says its kind in its code, whichever
// function met it, so that a caller can act on the kind without reading the message.
TEST(ErrorCodeTest, ReadingAndWritingFailuresSayTheirKind) {
  test::ScratchDir dir("codes");
  // The files must exist before the table below is built, because building it already makes the
  // calls whose results it holds.
  std::ofstream(dir.Path() / "short.bin", std::ios::binary) << "Model,kv\r\n\r\nSpO2,HR\r\nx\r\n";
  std::ofstream(dir.Path() / "other.txt", std::ios::binary) << "neither";
  std::ofstream(dir.Path() / "file", std::ios::binary) << "in the way";
  const MemoryImage image = test::WorkedExampleImage();
  // Nothing creates this path. It serves both as a file that cannot be read and as a parent folder
  // in which writing must fail.
  const std::filesystem::path missing = dir.Path() / "missing";
  struct Case {
    const char* name;
    ErrorCode code;
    Status status;
  };
  // The reading calls return results of different types. This reduces them to a Status that keeps
  // the error, so they fit into one column with the calls that return a Status themselves.
  const auto status = [](const auto& result) { return result ? Status{} : Status{result.error()}; };
  const Case cases[] = {
      {"night: no such file", ErrorCode::kCannotRead, status(ReadNight(missing))},
      {"night: a folder", ErrorCode::kCannotRead, status(ReadNight(dir.Path()))},
      {"night: neither image nor CSV", ErrorCode::kBadInput,
       status(ReadNight(dir.Path() / "other.txt"))},
      {"night: a damaged CSV", ErrorCode::kBadInput, status(ReadNight(dir.Path() / "short.bin"))},
      {"image: no such file", ErrorCode::kCannotRead, status(ReadImageFile(missing.string()))},
      {"image: not 131072 bytes", ErrorCode::kBadInput,
       status(ReadImageFile((dir.Path() / "other.txt").string()))},
      {"image: no folder to write in", ErrorCode::kCannotWrite,
       SaveImageFile(image, (missing / "a.bin").string())},
      {"CSV: no folder to write in", ErrorCode::kCannotWrite,
       ExportCsvFile(image, missing / "a.csv")},
      {"bytes: no folder to write in", ErrorCode::kCannotWrite, WriteWholeFile(missing / "a", "x")},
      {"folder: a file in the way", ErrorCode::kCannotWrite, MakeFolder(dir.Path() / "file")},
      {"CSV: no stream", ErrorCode::kCannotWrite, ExportCsv(image, nullptr)},
      {"date: not a real one", ErrorCode::kBadInput, status(ParseIsoDate("2025-02-30"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.status);
    EXPECT_EQ(c.status.code(), c.code) << c.status.message();
  }
}

}  // namespace
}  // namespace dovra
