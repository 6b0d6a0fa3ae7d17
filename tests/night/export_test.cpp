// SPDX-License-Identifier: MIT
// The files for other tools: the timeline CSV, OSCAR's .dat layout and its rules, EDF+ read back
// with EDFlib's own reader, and the bundled planned night with its known figures.
#include <edflib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "dovra/csv_export.h"
#include "dovra/image_generator.h"
#include "dovra/night_edf.h"
#include "dovra/night_export.h"
#include "dovra/night_summary.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

using namespace std::chrono;
using test::ImageBuilder;

// A recording at `interval` s whose last record is at `last`.
Recording Make(std::vector<NightRecord> records, unsigned interval, TimeStamp last, int index = 1) {
  Recording r;
  r.index = index;
  r.records = std::move(records);
  r.closed = true;
  r.intervalSeconds = interval;
  r.lastRecordStamp = last;
  // The stamp and the clock time come from the same value, so they cannot disagree. A stamp that
  // is no real date, such as 30 February in the cases below, is how these tests make a recording
  // without clock times.
  r.lastRecordTime = ToClockTime(last);
  return r;
}

constexpr NightRecord kFingerOff{RecordKind::kFingerOff, 0, 0};
// Values are stored as given, so a test can also pass a pulse of 0 or an SpO2 of 40 and see what
// an exporter makes of them.
NightRecord Sample(std::uint8_t spo2, std::uint8_t pulse) {
  return {RecordKind::kSample, spo2, pulse};
}

TEST(TimelineCsvTest, OneRowARecord) {
  // The worked example, and a recording whose blank table entry gives no clock times.
  const MemoryImage image = ImageBuilder()
                                .At(0, {0x62, 0x48, 0x61, 0x4A, 0x66, 0x00, 0x68, 0x00, 0x60, 0x14,
                                        0x65, 0x00, 0x67, 0, 0x68, 0x07, 0xFE})
                                .At(0x1E700, {0x09, 0x0C, 0x1F, 0x17, 0x3B, 0x3A, 0x01})
                                .Model(1)
                                .Get();
  // The text is compared whole, so column order, empty fields and the CRLF line ends are all fixed
  // here. The times step by 6 s up to the last record at 23:59:58. A status row leaves both values
  // empty, and a reading may lack its pulse alone, as in "2,,96,,".
  EXPECT_EQ(TimelineCsv(NightFromImage(image)),
            "recording,time,spo2,pulse,status\r\n"
            "1,2009-12-31T23:59:46,98,72,\r\n"
            "1,2009-12-31T23:59:52,97,74,\r\n"
            "1,2009-12-31T23:59:58,,,finger off\r\n"
            "2,,96,,\r\n"
            "2,,,,not calculated\r\n"
            "2,,,,probe disconnected\r\n");
}

TEST(TimelineCsvTest, WrittenWholeOrNotAtAll) {
  test::ScratchDir dir("timeline");
  const Night night = NightFromImage(test::WorkedExampleImage());
  // This write has to come first: the file it leaves is what stands in the way of a folder in the
  // last step.
  ASSERT_TRUE(WriteTimeline(night, dir / "t.csv"));
  EXPECT_EQ(test::ReadFileBytes((dir / "t.csv").string()), TimelineCsv(night));
  // A missing folder is made, as for the EDF and OSCAR files; a file in its way is named.
  ASSERT_TRUE(WriteTimeline(night, dir / "new" / "folder" / "t.csv"));
  EXPECT_EQ(test::ReadFileBytes((dir / "new" / "folder" / "t.csv").string()), TimelineCsv(night));
  // Here t.csv would have to be a folder, but it is already a file, so the folder cannot be made
  // and the write must fail with a message instead of touching that file.
  const Status blocked = WriteTimeline(night, dir / "t.csv" / "t.csv");
  EXPECT_FALSE(blocked);
  EXPECT_NE(blocked.message().find("Cannot write " + (dir / "t.csv").string()), std::string::npos)
      << blocked.message();
}

TEST(OscarTest, ByteLayoutMatchesTheHandMadeFile) {
  // Six records 2 s apart that end at 00:00:04 on 1 January 2010 start 5 x 2 s earlier, at
  // 23:59:54 on 31 December 2009. The file is named after that start, so its name carries the
  // earlier day and year.
  const Recording r = Make(
      {Sample(97, 61), Sample(96, 0), kFingerOff, Sample(40, 70), Sample(95, 0), Sample(94, 62)}, 2,
      {10, 1, 1, 0, 0, 4});
  const Result<std::vector<OscarFile>> files = OscarFiles(r);
  ASSERT_THAT(files, IsOk());
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->at(0).name, "dovra-20091231-235954.dat");
  // The reference file pins the layout byte by byte, including how a missing pulse, a finger-off
  // record and an SpO2 of 40 are written. A deliberate change of layout needs a new reference
  // file.
  EXPECT_EQ(files->at(0).bytes, test::ReadFileBytes(DOVRA_TEST_DATA "/oscar_small.dat"));
}

TEST(OscarTest, RecordingsOscarCannotTakeAreRefusedWithTheReason) {
  // A recording lasts its record count times the interval, the last record's own interval
  // included: five records at 2 s make exactly 10 s and are taken, four make 8 s and are refused.
  const std::vector<NightRecord> five(5, Sample(97, 60));
  // Both ends of a recording are checked against the years. Five records at 6 s ending at 00:00:10
  // on 1 January 2000 start 24 s earlier, in 1999. Five at 30 s have their last record at 23:59:50
  // in 2099, but its interval runs on to 00:00:20 in 2100.
  struct Case {
    const char* name;
    Recording recording;
    // A part of the message that tells this refusal from the others; the test searches for it, so
    // the rest of the wording may change.
    const char* reason;
  } cases[] = {
      {"shorter than 10 s",
       Make(std::vector<NightRecord>(4, Sample(97, 60)), 2, {10, 1, 1, 0, 0, 0}),
       "recording 1 is shorter than 10 s"},
      {"year 2100", Make(five, 2, {100, 1, 1, 0, 0, 0}), "outside the years 2000-2099"},
      {"starts in 1999", Make(five, 6, {0, 1, 1, 0, 0, 10}), "outside the years 2000-2099"},
      {"ends in 2100", Make(five, 30, {99, 12, 31, 23, 59, 50}), "outside the years 2000-2099"},
      {"no clock times", Make(five, 2, {10, 2, 30, 0, 0, 0}), "has no clock times"},
      // OSCAR's 32-bit clock ends 2038-01-19 03:14:07 UTC; local times need a day's margin.
      {"past OSCAR's clock", Make(five, 2, {38, 1, 19, 4, 0, 0}), "too late for OSCAR"},
      {"within a day of its end", Make(five, 2, {38, 1, 18, 12, 0, 0}), "too late for OSCAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::vector<OscarFile>> files = OscarFiles(c.recording);
    ASSERT_FALSE(files);
    EXPECT_NE(files.message().find(c.reason), std::string::npos) << files.message();
  }
  // Exactly 10 s is taken, and so is a recording that ends a day before OSCAR's clock does.
  EXPECT_TRUE(OscarFiles(Make(five, 2, {10, 1, 1, 0, 0, 0})));
  // The last record is at 03:14:00 and runs to 03:14:02, which is 5 s inside the limit of 03:14:07
  // on 18 January, a day before the clock ends.
  EXPECT_TRUE(OscarFiles(Make(five, 2, {38, 1, 18, 3, 14, 0})));
}

TEST(OscarTest, LongRecordingIsSplitIntoEqualFilesBelow65536Records) {
  // 40000 records of 2 s: 80000 s, two files of 40000 s.
  const Recording r = Make(std::vector<NightRecord>(40000, Sample(95, 60)), 2, {20, 6, 2, 8, 0, 0});
  const Result<std::vector<OscarFile>> files = OscarFiles(r);
  ASSERT_THAT(files, IsOk());
  ASSERT_EQ(files->size(), 2u);
  // Start() can be empty, so it may be dereferenced here just because the stamp is a real date. It
  // gives 2020-06-01 09:46:42, which is 39999 x 2 s before the last record.
  const ClockTime start = *r.Start();
  for (std::size_t f = 0; f < 2; ++f) {
    const std::string& b = files->at(f).bytes;
    // Three bytes of header, then 11 bytes for each second: the 2 s records are spread over
    // one-second entries, so 20000 of them fill 40000 entries in each file.
    ASSERT_EQ(b.size(), 3u + 40000u * 11u);
    // Bytes 1 and 2 hold the entry count, low byte first, which is why a file must stay below
    // 65536 entries. The casts matter: 40000 is 0x9C40, and a high byte of 0x9C would turn
    // negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(b[1]) | static_cast<unsigned char>(b[2]) << 8, 40000);
    // Each file is named after its own first second, so the second one is 40000 s later, at
    // 20:53:22, and the names cannot clash.
    EXPECT_EQ(files->at(f).name, FileStem(start + seconds{40000 * f}) + ".dat");
  }
  // 65534 s fit one file, 65536 s need two (no interval makes exactly 65535 s).
  const auto filesFor = [](std::size_t records) {
    return OscarFiles(
               Make(std::vector<NightRecord>(records, Sample(95, 60)), 2, {20, 6, 2, 8, 0, 0}))
        ->size();
  };
  // The argument counts records, not seconds: 32767 records at 2 s are 65534 s, and one more
  // record crosses the limit.
  EXPECT_EQ(filesFor(32767), 1u);
  EXPECT_EQ(filesFor(32768), 2u);
}

TEST(OscarTest, ExportNamesWhatItSkipped) {
  test::ScratchDir dir("oscar");
  const Night night = NightFromImage(GeneratePlannedImage(SampleNightPlan()));
  Night withBad = night;
  // One record at 2 s is too short for OSCAR. It must be skipped and named while the two good
  // recordings are still written, so the export as a whole succeeds.
  withBad.recordings.push_back(Make({Sample(95, 60)}, 2, {10, 1, 1, 0, 0, 0}, 3));
  const Result<ExportReport> report = ExportOscar(withBad, dir / "oscar");
  ASSERT_THAT(report, IsOk());
  ASSERT_EQ(report->written.size(), 2u);
  EXPECT_EQ(report->written[0].filename(), "dovra-20250314-224000.dat");
  EXPECT_EQ(report->written[1].filename(), "dovra-20250315-140500.dat");
  EXPECT_EQ(report->skipped, std::vector<std::string>{
                                 "recording 3 is shorter than 10 s, which OSCAR does not import"});
  // The file on disk must hold exactly the bytes that OscarFiles builds in memory, with no newline
  // translation on the way.
  EXPECT_EQ(test::ReadFileBytes(report->written[1].string()),
            OscarFiles(night.recordings[1])->at(0).bytes);
}

// An export into a folder that already holds its files asks once, naming them, before anything
// is written: No leaves every file as it was, Yes replaces them; a fresh folder is not asked
// about. The same for both folder exports.
TEST(ExportReplaceTest, AsksBeforeReplacingAndNoLeavesEveryFile) {
  using Export = Result<ExportReport> (*)(const Night&, const std::filesystem::path&,
                                          const ReplaceQuestion&, const std::vector<FileRole>&);
  const Night night = NightFromImage(GeneratePlannedImage(SampleNightPlan()));
  for (const auto& [name, run] : {std::pair<const char*, Export>{"oscar", ExportOscar},
                                  std::pair<const char*, Export>{"edf", ExportEdf}}) {
    SCOPED_TRACE(name);
    test::ScratchDir dir(name);
    // One element for each time the question is asked, so its size shows that a fresh folder asks
    // nothing and that two existing files are asked about together.
    std::vector<std::vector<std::filesystem::path>> asked;
    bool answer = false;
    // The callback captures the answer by reference, so changing the variable later changes the
    // reply of this same callback.
    const ReplaceQuestion ask = [&](const std::vector<std::filesystem::path>& existing) {
      asked.push_back(existing);
      return answer;
    };
    // The calls go through a function pointer, which carries no default arguments, so the empty
    // role list has to be passed here although the other tests leave it out.
    const Result<ExportReport> first = run(night, dir.Path(), ask, {});
    ASSERT_THAT(first, IsOk());
    EXPECT_TRUE(asked.empty()) << "nothing there to replace";
    ASSERT_EQ(first->written.size(), 2u);
    // The temporary stream is closed at the end of this statement, so the marker is on disk before
    // the next export runs. It shows whether that export touched the file.
    std::ofstream(first->written[1], std::ios::binary) << "mine";

    const Result<ExportReport> declined = run(night, dir.Path(), ask, {});
    // Declining is not an error: the result is still good, and the declined flag with an empty
    // list of written files tells the caller what happened.
    ASSERT_THAT(declined, IsOk());
    EXPECT_TRUE(declined->declined);
    EXPECT_TRUE(declined->written.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], first->written) << "both files are named";
    EXPECT_EQ(test::ReadFileBytes(first->written[1].string()), "mine");
    // The folder still holds just the two files, so a declined export leaves no temporary or
    // partial file behind.
    EXPECT_EQ(dir.Entries(), 2u) << "nothing beside them";

    answer = true;
    const Result<ExportReport> replaced = run(night, dir.Path(), ask, {});
    ASSERT_THAT(replaced, IsOk());
    EXPECT_EQ(replaced->written, first->written);
    EXPECT_NE(test::ReadFileBytes(first->written[1].string()), "mine");
  }
}

// EDFlib's reader, closed when done.
class EdfReader {
 public:
  explicit EdfReader(const std::filesystem::path& path) {
    // EDFlib returns 0 on success and fills the header, handle included. With all annotations read
    // at opening, the header's annotation count is ready for Annotations().
    ok_ = edfopen_file_readonly(path.string().c_str(), &hdr_, EDFLIB_READ_ALL_ANNOTATIONS) == 0;
  }
  ~EdfReader() {
    // The handle means something only after a successful open, so a failed one must not be closed.
    if (ok_) edfclose_file(hdr_.handle);
  }
  bool ok() const { return ok_; }
  const edf_hdr_struct& hdr() const { return hdr_; }
  // Reads a whole signal in physical units. EDFlib moves the signal's read position on as it
  // reads, so a second call for the same signal on one reader would start at the end of the file;
  // the tests read each signal once. Call it only when ok() is true.
  std::vector<double> Samples(int signal) {
    std::vector<double> values(static_cast<std::size_t>(hdr_.signalparam[signal].smp_in_file));
    edfread_physical_samples(hdr_.handle, signal, static_cast<int>(values.size()), values.data());
    return values;
  }
  // Pairs each onset, in EDFlib's time units of which EDFLIB_TIME_DIMENSION make a second, with
  // its text. The duration is dropped.
  std::vector<std::pair<long long, std::string>> Annotations() {
    std::vector<std::pair<long long, std::string>> all;
    for (long long n = 0; n < hdr_.annotations_in_file; ++n) {
      edf_annotation_struct a{};
      edf_get_annotation(hdr_.handle, static_cast<int>(n), &a);
      all.emplace_back(a.onset, a.annotation);
    }
    return all;
  }

 private:
  edf_hdr_struct hdr_{};
  bool ok_ = false;
};

// EDF header texts have a fixed width and are padded with spaces, which would make a plain
// comparison fail.
std::string Trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(EdfTest, ReadBackWithEdflib) {
  test::ScratchDir dir("edf");
  const Night night{"kv",
                    {Make({Sample(97, 61),
                           Sample(96, 0),
                           kFingerOff,
                           Sample(40, 70),
                           {RecordKind::kProbeDisconnected, 0, 0},
                           Sample(94, 62)},
                          6, {10, 1, 1, 0, 0, 4})}};
  const std::filesystem::path file = dir / "night.edf";
  const Status written = WriteEdf(night, night.recordings[0], file);
  ASSERT_THAT(written, IsOk());

  EdfReader edf(file);
  ASSERT_TRUE(edf.ok());
  const edf_hdr_struct& h = edf.hdr();
  EXPECT_EQ(h.filetype, EDFLIB_FILETYPE_EDFPLUS);
  EXPECT_EQ(h.edfsignals, 2);
  // Each record of the night becomes one EDF data record as long as the sampling interval, so six
  // records at 6 s give six data records of 6 s with one sample per signal.
  EXPECT_EQ(h.datarecords_in_file, 6);
  EXPECT_EQ(h.datarecord_duration, 6 * EDFLIB_TIME_DIMENSION);
  EXPECT_EQ(h.startdate_year, 2009);
  EXPECT_EQ(h.startdate_month, 12);
  EXPECT_EQ(h.startdate_day, 31);
  EXPECT_EQ(h.starttime_hour, 23);
  EXPECT_EQ(h.starttime_minute, 59);
  EXPECT_EQ(h.starttime_second, 34);  // 00:00:04 - 5 x 6 s
  EXPECT_EQ(Trimmed(h.signalparam[0].label), "SpO2");
  EXPECT_EQ(Trimmed(h.signalparam[0].physdimension), "%");
  EXPECT_EQ(h.signalparam[0].phys_min, 0);
  EXPECT_EQ(h.signalparam[0].phys_max, 100);
  EXPECT_EQ(Trimmed(h.signalparam[1].label), "Pulse");
  EXPECT_EQ(Trimmed(h.signalparam[1].physdimension), "bpm");
  EXPECT_EQ(h.signalparam[1].phys_max, 255);
  for (int s = 0; s < 2; ++s) EXPECT_EQ(h.signalparam[s].smp_in_datarecord, 1);
  // The two signals are judged apart. The fourth record, SpO2 40 with pulse 70, reads back as no
  // SpO2 but keeps its pulse, while the second keeps its SpO2 of 96 without a pulse.
  EXPECT_EQ(edf.Samples(0), (std::vector<double>{97, 96, 0, 0, 0, 94}));
  EXPECT_EQ(edf.Samples(1), (std::vector<double>{61, 0, 0, 70, 0, 62}));
  const long long second = EDFLIB_TIME_DIMENSION;
  // An onset is the record's position times the interval: the finger-off record is at position 2,
  // so 12 s, and the disconnected probe at position 4, so 24 s. The dropped SpO2 of 40 at 18 s
  // gets no annotation, since its record is still a sample.
  EXPECT_EQ(edf.Annotations(),
            (std::vector<std::pair<long long, std::string>>{{12 * second, "Finger off"},
                                                            {24 * second, "Probe disconnected"}}));
}

TEST(EdfTest, EveryStatusRecordKeepsItsAnnotation) {
  // As many annotations as data records, the most a recording can have.
  test::ScratchDir dir("edf");
  std::vector<NightRecord> records;
  for (int i = 0; i < 300; ++i) {
    // Two kinds take turns, so an annotation that is lost or shifted by one place shows up as the
    // wrong text. Position 299 is odd, hence "Not calculated" at 299 x 2 = 598 s.
    records.push_back({i % 2 ? RecordKind::kNotCalculated : RecordKind::kProbeDisconnected, 0, 0});
  }
  const Night night{"k", {Make(records, 2, {24, 2, 29, 23, 59, 59})}};
  ASSERT_TRUE(WriteEdf(night, night.recordings[0], dir / "status.edf"));
  EdfReader edf(dir / "status.edf");
  ASSERT_TRUE(edf.ok());
  const auto annotations = edf.Annotations();
  ASSERT_EQ(annotations.size(), 300u);
  EXPECT_EQ(annotations[299],
            (std::pair<long long, std::string>{598 * EDFLIB_TIME_DIMENSION, "Not calculated"}));
  // No record here has a reading, yet each must still take its place in the signal, or later
  // samples would move to earlier times.
  EXPECT_EQ(edf.Samples(0), std::vector<double>(300, kEdfNoData));
}

TEST(EdfTest, ExportWritesOneFileARecordingAndNamesTheSkipped) {
  test::ScratchDir dir("edf");
  Night night = NightFromImage(GeneratePlannedImage(SampleNightPlan()));
  night.recordings.push_back(Make({Sample(95, 60)}, 2, {10, 2, 30, 0, 0, 0}, 3));  // no clock
  night.recordings.push_back(Make({Sample(95, 60)}, 2, {85, 1, 1, 0, 0, 0}, 4));   // 2085
  const Result<ExportReport> report = ExportEdf(night, dir / "edf");
  ASSERT_THAT(report, IsOk());
  ASSERT_EQ(report->written.size(), 2u);
  EXPECT_EQ(report->written[0].filename(), "dovra-20250314-224000.edf");
  // The reasons come in recording order and use each recording's own index. A single record starts
  // at its last stamp, so recording 4 starts in 2085, one year past the range.
  EXPECT_EQ(report->skipped,
            (std::vector<std::string>{"recording 3 has no clock times",
                                      "recording 4 starts in 2085, outside the years 1985-2084 "
                                      "that EDF+ can hold"}));
  EdfReader edf(report->written[0]);
  ASSERT_TRUE(edf.ok());
  // At 2 s a record this is 25200 s, or seven hours.
  EXPECT_EQ(edf.hdr().datarecords_in_file, 12600);
  EXPECT_EQ(edf.hdr().annotations_in_file, 180);  // one a finger-off record
  const std::vector<double> spo2 = edf.Samples(0);
  EXPECT_EQ(spo2[900], 92);  // the first planned desaturation, 4 points below 96
  EXPECT_EQ(spo2[3600], kEdfNoData);
}

TEST(SampleNightTest, BundledImageAndSummaryAreThePlannedOnes) {
  const MemoryImage image = GeneratePlannedImage(SampleNightPlan());
  // The comparison is made inside EXPECT_TRUE, so a mismatch prints the short message below and
  // not two whole memory images.
  EXPECT_TRUE(test::ReadFileBytes(DOVRA_SAMPLES_DIR "/sample-night.bin") ==
              std::string(image.begin(), image.end()))
      << "samples/sample-night.bin differs from the plan";
  const NightSummary summary = Summarize(NightFromImage(image));
  // The text must match exactly, so a change to the plan, the summary's figures or the JSON format
  // needs the bundled file updated with it.
  EXPECT_EQ(SummaryJson(summary),
            test::ReadFileBytes(DOVRA_SAMPLES_DIR "/sample-night.summary.json"));
  // The counts the plan promises: 3-point events count at 3 only, 8 s is too short.
  ASSERT_EQ(summary.recordings.size(), 2u);
  // The count at 3 points includes the deeper events, so the difference gives those of 3 points
  // alone: 24 - 22 = 2 in the first recording and 2 - 1 = 1 in the second.
  EXPECT_EQ(summary.recordings[0].desat3, 24u);
  EXPECT_EQ(summary.recordings[0].desat4, 22u);
  EXPECT_EQ(summary.recordings[1].desat3, 2u);
  EXPECT_EQ(summary.recordings[1].desat4, 1u);
  // The same event in records and in seconds: records 900 to 915 at 2 s each are seconds 1800 to
  // 1830, and the fall from 96 to 92 is 4 points.
  EXPECT_EQ(summary.recordings[0].events.at(0),
            (Desaturation{900, 915, 1800, 1830, 96, 92, EventKind::kAt4}));
}

TEST(SampleNightTest, ImageAndCsvOfOneMemoryGiveOneSummary) {
  const MemoryImage image = GeneratePlannedImage(SampleNightPlan());
  // The CSV has to carry whatever the summary depends on, because the night is rebuilt from its
  // text alone and must give the same JSON as the image.
  const Result<Night> fromCsv = NightFromCsv(FormatCsv(image));
  ASSERT_THAT(fromCsv, IsOk());
  EXPECT_EQ(SummaryJson(Summarize(*fromCsv)), SummaryJson(Summarize(NightFromImage(image))));
}

}  // namespace
}  // namespace dovra
