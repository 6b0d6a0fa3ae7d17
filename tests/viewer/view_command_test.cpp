// SPDX-License-Identifier: MIT
// dovra-view without a window: the PDF report (the pages of each recording, the figures in its
// text), the PNG picture, and the messages and exit statuses of what cannot be done.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <set>

#include "case_name.h"
#include "dovra/night.h"
#include "dovra/night_summary.h"
#include "dovra/version.h"
#include "image_builder.h"
#include "output_targets.h"
#include "run_process.h"
#include "scratch_dir.h"
#include "test_matchers.h"
#include "viewer_fixture.h"

namespace dovra::view {

using dovra::test::IsOk;
namespace {

namespace fs = std::filesystem;
using dovra::test::ProcessResult;
using dovra::test::ScratchDir;

// The worked example is a CSV with two recordings, so the figures expected of it are typed into
// the tests; it is also the input of each failure case that brings no content of its own. The
// memory image's figures are computed in the test instead.
const std::string kWorkedExample = std::string(DOVRA_TEST_DATA) + "/worked_example.csv";
const std::string kSampleImage = std::string(DOVRA_SAMPLES_DIR) + "/sample-memory.bin";

// Runs dovra-view as a script would, on a machine without a display.
ProcessResult View(std::vector<std::string> args) {
  // Callers pass only what follows the program's name. The list is taken by value, so inserting
  // the path leaves the caller's copy as it was.
  args.insert(args.begin(), DOVRA_VIEW_PATH);
  // No settings of the user's: the referrer comes from the command line or is left blank.
  return dovra::test::RunProcess(
      args, {"QT_QPA_PLATFORM=", "DISPLAY=", "DOVRA_LANG=en", "XDG_CONFIG_HOME=/nonexistent"});
}

// EXPECT_NE does not stop the test, so one run names every missing string. Only presence counts,
// not order or page: a figure found anywhere in the text satisfies it.
void ExpectAll(const std::string& text, const std::vector<std::string>& expected) {
  for (const std::string& e : expected) {
    EXPECT_NE(text.find(e), std::string::npos) << "\"" << e << "\" not in:\n" << text;
  }
}

TEST(ViewCommand, ReportOfTheWorkedExampleHasAnOverviewAndAPageARecordingWithItsFigures) {
  ScratchDir dir("view");
  const std::string pdf = (dir / "report.pdf").string();
  const ProcessResult run = View({kWorkedExample, "--pdf", pdf});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(test::NightPageCount(pdf), 2);
  // The first recording's last record is at 23:59:58: it spans no midnight and is short.
  ExpectAll(
      test::PdfText(pdf),
      {"Overview", "Recording of 31 December 2009, 23:59", "Recording of 1 January 2010, 00:10",
       "Logger model: kv", "2009-12-31 23:59:46", "2010-01-01 00:00:04", "97.5 %", "72 - 74 /min",
       "1 (0:00:06)", "2010-01-01 00:10:03", "2010-01-01 00:10:07", "worked_example.csv",
       "DOVRA Viewer " DOVRA_VERSION, "in the 120 s before it", "Before 10 s", "Time per SpO2 band",
       "95-100", "0:00:12 (100.0 %)", test::LastPageText(pdf)});
}

TEST(ViewCommand, ReportOfThePlannedNightHoldsItsKnownFigures) {
  // The figures of samples/sample-night.summary.json.
  ScratchDir dir("view");
  const std::string pdf = (dir / "planned.pdf").string();
  const ProcessResult run = View(
      {std::string(DOVRA_SAMPLES_DIR) + "/sample-night.bin", "--pdf", pdf, "--patient", "Jane Doe",
       "--born", "1961-04-02", "--patient-id", "A-123", "--referrer", "Sleep Clinic", "--events"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The nap has 59 minutes of valid SpO2: its ODI is not assessable, and it is marked.
  EXPECT_EQ(test::NightPageCount(pdf), 2);  // the night and the afternoon's recording
  ExpectAll(test::PdfText(pdf), {"Jane Doe",
                                 "2 April 1961",
                                 "A-123",
                                 "Sleep Clinic",
                                 "Night of 14 March 2025",
                                 "Recording of 15 March 2025, 14:05",
                                 "2025-03-14 22:40:00",
                                 "2025-03-15 05:40:00",
                                 "12600",
                                 "7:00:00",
                                 "6:54:00",
                                 "95.2 %",
                                 "95.0 %",
                                 "88 %",
                                 "0:01:00 (0.2 %)",
                                 "3.48 /h (24)",
                                 "3.19 /h (22)",
                                 "91.9 %",
                                 "60.2 /min",
                                 "58 - 66 /min",
                                 "180 (0:06:00)",
                                 "2025-03-15 14:05:00",
                                 "2025-03-15 15:05:00",
                                 "96.2 %",
                                 "93 %",
                                 "not assessable",
                                 "under 4 h of valid data: interpret with care",
                                 "68.1 /min",
                                 "66 - 74 /min",
                                 "10 (0:01:00)",
                                 "Appendix: the desaturations counted",
                                 "2025-03-14 23:10:00",
                                 test::LastPageText(pdf)});
}

TEST(ViewCommand, ReportOfOneRecordingHasTheOverviewAndItsPage) {
  ScratchDir dir("view");
  const std::string pdf = (dir / "second.pdf").string();
  const ProcessResult run = View({kWorkedExample, "--pdf", pdf, "--recording", "2"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(test::NightPageCount(pdf), 1);
  const std::string text = test::PdfText(pdf);
  ExpectAll(text,
            {"Recording of 1 January 2010, 00:10", "2010-01-01 00:10:03", test::LastPageText(pdf)});
  EXPECT_EQ(text.find("2009-12-31"), std::string::npos);
}

TEST(ViewCommand, ReportOfAMemoryImageHoldsEveryRecordingsFigures) {
  Result<Night> night = ReadNight(kSampleImage);
  ASSERT_THAT(night, IsOk());
  const NightSummary summary = Summarize(*night);
  ScratchDir dir("view");
  const std::string pdf = (dir / "image.pdf").string();
  const ProcessResult run = View({kSampleImage, "--pdf", pdf});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ASSERT_EQ(test::NightPageCount(pdf), static_cast<int>(summary.recordings.size()));
  const std::string text = test::PdfText(pdf);
  for (const RecordingSummary& rec : summary.recordings) {
    SCOPED_TRACE(rec.index);
    std::vector<std::string> expected = {"(#" + std::to_string(rec.index) + ")"};
    if (rec.odi3 && rec.desat3) {
      expected.push_back(QStringLiteral("%1 /h (%2)")
                             .arg(QString::number(*rec.odi3, 'f', 2))
                             .arg(*rec.desat3)
                             .toStdString());
    }
    if (rec.spo2Mean) expected.push_back(QString::number(*rec.spo2Mean, 'f', 1).toStdString());
    if (rec.t90Percent) {
      expected.push_back("(" + QString::number(*rec.t90Percent, 'f', 1).toStdString() + " %)");
    }
    ExpectAll(text, expected);
  }
}

// Names that are not UTF-8 (a Latin-1 or Shift_JIS name on a disk) are the files they name: the
// night is read from its name's bytes and the report written under its own, not under a name
// with U+FFFD in their place.
TEST(ViewCommand, NamesThatAreNotUtf8KeepTheirBytes) {
  ScratchDir dir("view");
  const std::string night = (dir / "night-\xff.csv").string();
  std::filesystem::copy_file(kWorkedExample, night);
  const std::string pdf = (dir / "report-\xfe.pdf").string();
  const std::string png = (dir / "chart-\xfd.png").string();
  const ProcessResult run = View({night, "--pdf", pdf, "--png=" + png});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(test::NightPageCount(pdf), 2);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"night-\xff.csv", "report-\xfe.pdf", "chart-\xfd.png"}));
  // Two names that Qt would read as one text cannot be told apart: refused.
  const ProcessResult twins =
      View({night, "--pdf", (dir / "x-\xfe.pdf").string(), "--png", (dir / "x-\xfc.pdf").string()});
  EXPECT_EQ(twins.exitStatus, 2) << twins.err;
  EXPECT_NE(twins.err.find("cannot be told"), std::string::npos) << twins.err;
}

TEST(ViewCommand, PictureIsAPngOfTheChosenRecording) {
  ScratchDir dir("view");
  const std::string png = (dir / "chart.png").string();
  const ProcessResult run = View({kWorkedExample, "--png", png, "--recording", "1"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png)));
  // The command line names no size, so this is the size the program draws by default.
  EXPECT_EQ(image.size(), QSize(1600, 900));
}

// A night of one recording, as the reader writes it.
const std::string kOneNight =
    "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\n97,74\r\nLast record time,2009/12/31 23:59:58\r\n"
    "Record interval (sec),6\r\n\r\n";

struct FailureCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;  // {in} and {out} stand for the input and the output
  std::string input;              // the input file's content; empty: the worked example
  // In the table 2 goes with input or arguments that are refused, and 4 with an output that cannot
  // be written.
  int status;
  // A part of what the program must print to its error output, not the whole text.
  std::string message;
};

class ViewCommandFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ViewCommandFailure, SaysWhatIsWrongAndWritesNothing) {
  const FailureCase& c = GetParam();
  ScratchDir dir("view");
  std::string in = kWorkedExample;
  // Only a case with content of its own gets a file in the scratch folder. The cases that name the
  // input as their output are among these, so a program that did overwrite it would not damage the
  // shared worked example.
  if (!c.input.empty()) {
    in = (dir / "input.csv").string();
    std::ofstream(in, std::ios::binary) << c.input;
  }
  const std::string out = (dir / "out" / "report.pdf").string();
  // The output gets a folder to itself, made beforehand and without the input in it. The check
  // that it is empty then also catches temporary or half-written files under other names.
  fs::create_directories(dir / "out");
  std::vector<std::string> args;
  // A placeholder is replaced only where it is the whole argument. {in} may occur twice, which is
  // how a case makes the output the same file as the night.
  for (const std::string& a : c.args) args.push_back(a == "{in}" ? in : a == "{out}" ? out : a);
  const ProcessResult run = View(args);
  EXPECT_EQ(run.exitStatus, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  // Matters most where {in} is also the output: refusing must come before the file is opened for
  // writing, or its content would already be lost.
  if (!c.input.empty()) {
    EXPECT_EQ(dovra::test::ReadFileBytes(in), c.input) << "the input is never written";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ViewCommand, ViewCommandFailure,
    testing::Values(
        FailureCase{"not_the_readers_csv",
                    {"{in}", "--pdf", "{out}"},
                    "date,weight\n1,70\n",
                    2,
                    "nor a CSV file written by DOVRA Reader"},
        FailureCase{"malformed_reader_csv",
                    {"{in}", "--pdf", "{out}"},
                    "Model,kv\r\n\r\nSpO2,HR\r\n\r\n98,72\r\nbanana\r\n",
                    2,
                    "line 6"},
        FailureCase{
            "missing_file", {"/no/such/night.csv", "--pdf", "{out}"}, "", 2, "/no/such/night.csv"},
        FailureCase{"no_such_recording",
                    {"{in}", "--pdf", "{out}", "--recording", "3"},
                    "",
                    2,
                    "There is no recording 3"},
        FailureCase{"recording_not_a_number",
                    {"{in}", "--pdf", "{out}", "--recording", "x"},
                    "",
                    2,
                    "There is no recording x"},
        // Without a FILE --pdf reports the history; a picture needs a FILE.
        FailureCase{"no_input", {"--png", "{out}"}, "", 2, "--png needs one FILE"},
        FailureCase{"born_not_a_date",
                    {"{in}", "--pdf", "{out}", "--born", "1961-02-30"},
                    "",
                    2,
                    "--born: \"1961-02-30\" is not a real date"},
        FailureCase{"output_folder_missing",
                    {"{in}", "--pdf", "/no/such/folder/report.pdf"},
                    "",
                    4,
                    "/no/such/folder/report.pdf"},
        // An output over the night it is made from, or over the other output.
        FailureCase{"pdf_over_its_night",
                    {"{in}", "--pdf", "{in}"},
                    kOneNight,
                    2,
                    "the night (" /* and the path */},
        FailureCase{
            "png_over_its_night", {"{in}", "--png", "{in}"}, kOneNight, 2, "and the picture"},
        FailureCase{"pdf_and_png_into_one_file",
                    {"{in}", "--pdf", "{out}", "--png", "{out}"},
                    "",
                    2,
                    "the report (" /* and the path */}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The kinds of target a user may name, as the picture of `dovra-view --png`: the same table as
// convert's, download's and export's, with a saved memory image as the night.
class ViewTarget : public testing::TestWithParam<dovra::test::TargetCase> {};

// Each row is compared with a picture the same program drew from the same night, so the test does
// not depend on what the chart looks like, only on how the bytes reach the target.
TEST_P(ViewTarget, IsWrittenTheWayItsKindNeeds) {
  ScratchDir dir("view_target");
  const std::string imageBytes = dovra::test::ReadFileBytes(kSampleImage);
  // A copy in the scratch folder stands in for the sample, so nothing a row does to the night or
  // beside it reaches the shared file. The bytes read above remain as the measure for it.
  const fs::path image = dir / "night.bin";
  std::ofstream(image, std::ios::binary) << imageBytes;
  // The picture, drawn once into a plain new file: the bytes every row must end up with.
  const fs::path reference = dir / "reference.png";
  ASSERT_EQ(View({image.string(), "--png", reference.string()}).exitStatus, 0);
  const std::string png = dovra::test::ReadFileBytes(reference.string());
  // Its bytes are in memory now; removing the file leaves only the night in the folder that
  // PrepareTarget works in.
  fs::remove(reference);
  dovra::test::Target target =
      dovra::test::PrepareTarget(GetParam(), dir.Path(), image, DOVRA_VIEW_PATH);
  if (!target.skip.empty()) GTEST_SKIP() << target.skip;
  // The row's prefix goes before the program's path, so a row can start it through another
  // command. View always puts the path first and therefore cannot be used for this run.
  std::vector<std::string> args = target.prefix;
  args.insert(args.end(), {DOVRA_VIEW_PATH, image.string(), "--png", target.path.string()});
  const ProcessResult r =
      dovra::test::RunProcess(args, {"QT_QPA_PLATFORM=", "DISPLAY=", "DOVRA_LANG=en"});
  // The outcome is judged on the exit status and both outputs, the picture's expected bytes, and
  // the night's bytes from before the run.
  dovra::test::ExpectTargetOutcome(GetParam(), target, {r.exitStatus, r.out, r.err}, png, image,
                                   imageBytes, 4);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ViewTarget, testing::ValuesIn(dovra::test::TargetCases()),
                         dovra::test::CaseName());

}  // namespace
}  // namespace dovra::view
