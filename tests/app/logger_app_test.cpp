// SPDX-License-Identifier: MIT
// Start-up: what is asked, stored, run and waited for, and what a cancelled Save-As leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "case_name.h"
#include "dovra/driver_table.h"
#include "dovra/logger_app.h"
#include "dovra/replacing_file.h"
#include "image_builder.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

// Runs start-up against a fake platform and checks the order of its calls, the messages it shows
// and the state it leaves, then checks the recording summary and the OSCAR save by themselves.
// InitInstance asks for a path, creates the dialog, runs it and waits for the worker, and the fake
// writes each of these steps to `log`. The worker's entry is kept but not run: DoModal sets the
// outcome in its place, chosen by the test's switches. The fake shares the test's TransferState
// through a pointer taken when the dialog is created, so platform and state must both outlive the
// run.
class FakeApp : public AppPlatform {
 public:
  // Holds a reference to the platform that made it, so what it sees while running ends up in the
  // fake, where the test can still read it after the dialog is destroyed.
  struct Dialog : ModalDialog {
    explicit Dialog(FakeApp& app) : app_(app) {}
    int DoModal() override {
      app_.log.push_back("DoModal");
      // The flags are copied here because this is the moment that matters: whatever start-up
      // resets must be reset before the dialog runs, and a look after InitInstance could not tell
      // when it happened.
      app_.flagsAtDoModal = {app_.state->workerReady.load(), app_.state->cancelRequested.load(),
                             app_.state->workerDone.load()};
      // As the worker leaves it before the platform's WaitForWorker returns.
      app_.state->workerOutcome = app_.workerWritesTheFile ? WorkerOutcome::kDone
                                  : app_.linkCloses        ? WorkerOutcome::kLinkLost
                                                           : WorkerOutcome::kCancelled;
      return app_.dialogResult;
    }
    FakeApp& app_;
  };

  // An empty answer stands for Cancel. The first run returns `chosen` and later runs return
  // `chosenNext`, so a test that leaves the second one unset ends at the second dialog instead of
  // looping.
  std::optional<std::string> RunSaveAs(const SaveAsOptions& options) override {
    log.push_back("SaveAs(" + options.initialName + "|" + options.defaultExtension + "|" +
                  options.filter + "|" + std::to_string(options.flags) + ")");
    return saveAsRuns++ == 0 ? chosen : chosenNext;
  }
  // Takes the state's address before the dialog exists, which is what lets DoModal use the pointer
  // without a check.
  std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& s,
                                                    std::function<void()> entry) override {
    log.push_back("CreateDialog");
    state = &s;
    worker = std::move(entry);
    return std::make_unique<Dialog>(*this);
  }
  void SetMainWindow(ModalDialog* dialog) override {
    // A null dialog is logged under its own word, so the log shows that the main window was
    // cleared after DoModal and before the wait for the worker.
    log.push_back(dialog ? "MainWindow" : "NoMainWindow");
  }
  void ShowAppMessage(const std::string& text) override { log.push_back("AppBox(" + text + ")"); }
  // The log gets the path alone and the text goes to `savedText`, which keeps the comparison of
  // call order apart from the comparison of wording.
  void ShowSaved(const std::string& text, const std::string& nativePath,
                 const OscarSaver& saveForOscar) override {
    oscarSaver = saveForOscar;
    log.push_back("Saved(" + nativePath + ")");
    savedText = text;
  }
  void WaitForWorker() override { log.push_back("WaitForWorker"); }

  // Left unset, this makes the first Save-As a cancelled one, which is the fake's default
  // behaviour.
  std::optional<std::string> chosen;
  std::optional<std::string> chosenNext;  // the answer when the dialog comes back
  int saveAsRuns = 0;
  // Takes precedence over `linkCloses` when DoModal picks the outcome; with both false the worker
  // counts as cancelled.
  bool workerWritesTheFile = false;
  bool linkCloses = false;
  int dialogResult = 0;
  std::string savedText;
  OscarSaver oscarSaver;
  TransferState* state = nullptr;
  std::function<void()> worker;
  // Starts at -1 so that a dialog that did not run cannot be mistaken for one that saw cleared
  // flags, which read 0.
  std::array<int, 3> flagsAtDoModal{-1, -1, -1};
  std::vector<std::string> log;
};

// The log entry of a first Save-As with the English texts. The flags appear in decimal because
// RunSaveAs logs them through std::to_string: 0x82006 becomes 532486.
const std::string kSaveAs = "SaveAs(DOVRA_memory.csv|.csv|CSV File (*.csv)|*.csv|All FIles|*.*||" +
                            std::to_string(0x82006) + ")";

// With no path chosen, the log must stop after one entry: no dialog, no wait and no message.
// InitInstance returns false in the completed runs below as well, so its result does not tell a
// cancelled start from a finished one; the log does.
TEST(LoggerAppTest, CancelledSaveAsEndsAtOnce) {
  FakeApp platform;
  TransferState state;
  DriverTable driver(nullptr);
  EXPECT_FALSE(CTARN_LoggerApp(platform, Texts(Language::kEnglish), state, driver).InitInstance());
  EXPECT_EQ(platform.log, std::vector<std::string>{kSaveAs});
  EXPECT_EQ(state.OutputPath(), "");
}

TEST(LoggerAppTest, ChosenPathIsStoredAndTheDialogRunsOnce) {
  const test::ScratchDir dir("app");
  FakeApp platform;
  // The file name is two Japanese characters spelled out as UTF-8 bytes, so the comparison with
  // OutputPath also shows that a name outside ASCII arrives unchanged.
  platform.chosen = (dir.Path() / "\xE9\x85\xB8\xE7\xB4\xA0.csv").string();
  TransferState state;
  DriverTable driver(nullptr);
  // Leftovers of an earlier run. If start-up did not clear all three before the dialog,
  // flagsAtDoModal would hold a 1 instead of the zeros expected below.
  state.workerReady = 1;
  state.cancelRequested = 1;
  state.workerDone = 1;
  EXPECT_FALSE(CTARN_LoggerApp(platform, Texts(Language::kEnglish), state, driver).InitInstance());
  EXPECT_EQ(platform.log, (std::vector<std::string>{kSaveAs, "CreateDialog", "MainWindow",
                                                    "DoModal", "NoMainWindow", "WaitForWorker"}));
  EXPECT_EQ(state.OutputPath(), *platform.chosen);
  EXPECT_EQ(platform.flagsAtDoModal, (std::array<int, 3>{0, 0, 0}));
}

TEST(LoggerAppTest, PathThatDoesNotFitIsRefusedWithAMessage) {
  FakeApp platform;
  // A path as long as the capacity itself is already too long. The refusal comes right after
  // Save-As, so the log has two entries and no dialog was created.
  platform.chosen = std::string(kOutputPathCapacity, 'x');
  TransferState state;
  DriverTable driver(nullptr);
  EXPECT_FALSE(CTARN_LoggerApp(platform, Texts(Language::kEnglish), state, driver).InitInstance());
  ASSERT_EQ(platform.log.size(), 2u);
  EXPECT_NE(platform.log[1].find("at most 2047 bytes"), std::string::npos) << platform.log[1];
}

// The confirmation comes after the worker has ended, and only when the file is in place.
TEST(LoggerAppTest, WrittenFileIsConfirmedAfterTheWorkerHasEnded) {
  const test::ScratchDir dir("app");
  const std::string file = (dir.Path() / "night.csv").string();
  FakeApp platform;
  platform.chosen = file;
  platform.workerWritesTheFile = true;
  TransferState state;
  // The worker does not run here, so the test puts in place the memory it would have read. The
  // confirmation's counts, times and figures are worked out from this image, not from a file on
  // disk.
  state.memoryImage = test::WorkedExampleImage();
  DriverTable driver(nullptr);
  EXPECT_FALSE(CTARN_LoggerApp(platform, Texts(Language::kEnglish), state, driver).InitInstance());
  // "Saved" has to come after "WaitForWorker": until the worker has ended, its outcome and the
  // image are not settled.
  EXPECT_EQ(platform.log,
            (std::vector<std::string>{kSaveAs, "CreateDialog", "MainWindow", "DoModal",
                                      "NoMainWindow", "WaitForWorker", "Saved(" + file + ")"}));
  EXPECT_EQ(platform.savedText,
            "The logger's memory was saved to " + file +
                ".\n\nIt holds 2 recordings.\n"
                "First record: 2009-12-31 23:59:46\nLast record: 2010-01-01 00:10:05\n"
                "Newest recording: ODI3 0.00/h, T90 0:00:00 (0.0 %), lowest SpO2 96 %");
}

// A folder that cannot take the file is said at once, and the Save-As dialog comes back there;
// nothing is left in either folder.
TEST(LoggerAppTest, FolderThatCannotTakeTheFileBringsSaveAsBack) {
  const test::ScratchDir dir("app");
  // The folder "gone" is not created, so the file cannot be made there, while the second answer
  // lies in the scratch folder that exists.
  const std::string refused = (dir.Path() / "gone" / "night.csv").string();
  const std::string file = (dir.Path() / "night.csv").string();
  FakeApp platform;
  platform.chosen = refused;
  platform.chosenNext = file;
  TransferState state;
  DriverTable driver(nullptr);
  EXPECT_FALSE(CTARN_LoggerApp(platform, Texts(Language::kEnglish), state, driver).InitInstance());
  // Fatal, because the lines below index the log up to entry 3.
  ASSERT_GE(platform.log.size(), 4u);
  EXPECT_EQ(platform.log[0], kSaveAs);
  EXPECT_TRUE(platform.log[1].starts_with("AppBox(The file cannot be saved in this folder."))
      << platform.log[1];
  EXPECT_NE(platform.log[1].find("gone"), std::string::npos) << "names the place";
  // The dialog comes back with the refused path as its initial name, in place of the default name
  // that kSaveAs holds.
  EXPECT_TRUE(platform.log[2].starts_with("SaveAs(" + refused + "|")) << platform.log[2];
  EXPECT_EQ(platform.log[3], "CreateDialog");
  EXPECT_EQ(state.OutputPath(), file);
  // Zero entries means that trying out the folder left no probe or partial file, and that "gone"
  // was not made on the way.
  EXPECT_EQ(dir.Entries(), 0u);
}

// Only the user's own Cancel ends with a word about the chosen file: a lost link has said so
// itself, and a written file is confirmed instead. A file that was there "was left as it was";
// one that was not "was not created".
struct EndingWordCase {
  const char* name;
  int dialogResult = kIdCancel;
  bool linkCloses = false;
  bool writes = false;     // the worker wrote the chosen file
  bool saysKept = false;   // the last box is the word about the chosen file
  bool fileThere = false;  // the chosen file was there before
  friend void PrintTo(const EndingWordCase& c, std::ostream* os) { *os << c.name; }
};

class EndingWordTest : public testing::TestWithParam<EndingWordCase> {};

TEST_P(EndingWordTest, SaysTheFileWasLeftOnlyAfterCancel) {
  const EndingWordCase& c = GetParam();
  const test::ScratchDir dir("app");
  const std::string file = (dir.Path() / "night.csv").string();
  if (c.fileThere) std::ofstream(file) << "old";
  FakeApp platform;
  platform.chosen = file;
  platform.dialogResult = c.dialogResult;
  platform.linkCloses = c.linkCloses;
  platform.workerWritesTheFile = c.writes;
  TransferState state;
  DriverTable driver(nullptr);
  EXPECT_FALSE(CTARN_LoggerApp(platform, Texts(Language::kEnglish), state, driver).InitInstance());
  const std::string kept = "AppBox(The download was cancelled; " + file +
                           (c.fileThere ? " was left as it was.)" : " was not created.)");
  EXPECT_EQ(platform.log.back() == kept, c.saysKept) << platform.log.back();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingWordTest,
    testing::Values(EndingWordCase{.name = "cancel", .saysKept = true},
                    EndingWordCase{
                        .name = "cancelWithAFileThere", .saysKept = true, .fileThere = true},
                    EndingWordCase{.name = "linkLost", .linkCloses = true},
                    EndingWordCase{.name = "cancelAfterTheFile", .writes = true},
                    EndingWordCase{.name = "deviceMissing", .dialogResult = 0}),
    test::CaseName());

struct SpanCase {
  const char* name;
  MemoryImage (*image)();  // made when the case runs: a 128 KiB image per case is too much to copy
  std::size_t recordings;
  std::string firstRecord, lastRecord;
  // Empty when there is no recording to take it from, as with blank memory.
  std::optional<unsigned> newestLowestSpo2;
  friend void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }
};

class RecordingSpanTest : public testing::TestWithParam<SpanCase> {};

TEST_P(RecordingSpanTest, CountsRecordingsAndDatesTheirEnds) {
  const SpanCase& c = GetParam();
  const RecordingSpan span = SummariseRecordings(c.image());
  EXPECT_EQ(span.recordings, c.recordings);
  EXPECT_EQ(span.firstRecord, c.firstRecord);
  EXPECT_EQ(span.lastRecord, c.lastRecord);
  EXPECT_EQ(span.newestLowestSpo2, c.newestLowestSpo2);
}

// Two closed recordings: 3 records at 30 s ending 2012/2/29 0:01:00, 1 record whose time
// stamp is no date (month 13). An end record with no record before it is no recording.
MemoryImage ClosedRecordings(std::uint8_t secondMonth) {
  // Record 0 is the end record without a recording. Records 1 to 3 are closed by record 4, whose
  // second byte picks entry 0; record 5 is closed by record 6, which picks entry 1. Three records
  // at 30 s span two intervals, so an end at 0:01:00 puts the first one at 0:00:00. The lone
  // record 5 has SpO2 0x62, which is 98.
  return test::ImageBuilder()
      .Record(0, 0x68, 0x05)
      .Record(1, 0x60, 0x50)
      .Record(2, 0x67, 0x00)
      .Record(3, 0x61, 0x51)
      .Record(4, 0x68, 0x00)
      .Record(5, 0x62, 0x52)
      .Record(6, 0x68, 0x01)
      .Record(7, 0xFE, 0x00)
      .Entry(0, {12, 2, 29, 0, 1, 0, 2})
      .Entry(1, {12, secondMonth, 1, 5, 0, 0, 0})
      .Get();
}

// With month 13 the second recording still counts and still supplies the newest SpO2 of 98, but
// the last time falls back to the first recording's end, 00:01:00. With month 3 its own stamp,
// 05:00:00 on 1 March, becomes the last time. Blank memory gives zero recordings and empty times.
INSTANTIATE_TEST_SUITE_P(
    Images, RecordingSpanTest,
    testing::Values(SpanCase{"WorkedExampleOneStillOpen", test::WorkedExampleImage, 2,
                             "2009-12-31 23:59:46", "2010-01-01 00:10:05", 96},
                    SpanCase{"BlankMemory", [] { return test::ImageBuilder().Get(); }, 0, "", "",
                             std::nullopt},
                    SpanCase{"LastWithoutClockTimes", [] { return ClosedRecordings(13); }, 2,
                             "2012-02-29 00:00:00", "2012-02-29 00:01:00", 98},
                    SpanCase{"BothWithClockTimes", [] { return ClosedRecordings(3); }, 2,
                             "2012-02-29 00:00:00", "2012-03-01 05:00:00", 98}),
    test::CaseName());

// The sample night's night (7 h at 2 s), not the afternoon nap of an hour after it: its figures
// as `dovra-cli summary` prints them, in the confirmation's line.
TEST(RecordingSpanTest, TheNewestNightsFiguresAreTheSummarys) {
  const std::string bytes = test::ReadFileBytes(DOVRA_SAMPLES_DIR "/sample-night.bin");
  MemoryImage image;
  ASSERT_EQ(bytes.size(), image.size());
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(image.data()));
  const RecordingSpan span = SummariseRecordings(image);
  EXPECT_TRUE(span.newestIsNight);
  EXPECT_EQ(span.newestOdi3, 3.48);
  EXPECT_EQ(span.newestT90Seconds, 60);
  EXPECT_EQ(span.newestLowestSpo2, 88u);
  const std::string text = SavedMessage(Texts(Language::kEnglish), "night.csv", span);
  EXPECT_NE(text.find("\nNewest night: ODI3 3.48/h, T90 0:01:00 (0.2 %), lowest SpO2 88 %"),
            std::string::npos)
      << text;
  // A memory without a night shows its newest recording.
  const RecordingSpan noNight = SummariseRecordings(test::WorkedExampleImage());
  EXPECT_FALSE(noNight.newestIsNight);
  EXPECT_NE(
      SavedMessage(Texts(Language::kEnglish), "night.csv", noNight).find("\nNewest recording: "),
      std::string::npos);
  RecordingSpan without = span;
  without.newestIsNight = false;
  without.newestOdi3.reset();
  without.newestT90Seconds.reset();
  without.newestLowestSpo2.reset();
  EXPECT_NE(SavedMessage(Texts(Language::kJapanese), "night.csv", without)
                .find("最新の記録：ODI3 なし、T90 なし、最低 SpO2 なし"),
            std::string::npos);
}

MemoryImage SampleNight() {
  const std::string bytes = test::ReadFileBytes(DOVRA_SAMPLES_DIR "/sample-night.bin");
  MemoryImage image;
  // Bounded by the smaller of the two sizes, since a helper that returns a value cannot use
  // gtest's fatal assertions to check the length first.
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()),
              reinterpret_cast<char*>(image.data()));
  return image;
}

// The confirmation's "Save for OSCAR": the export's files in the chosen folder (made when
// missing, a file of the same name replaced), and what the user is told.
TEST(SaveForOscarTest, WritesTheNightsFilesAndSaysHowToImportThem) {
  test::ScratchDir dir("dovra_save_for_oscar");
  const auto folder = dir / "for OSCAR";
  std::filesystem::create_directories(folder);
  // Named after the start of the sample's first recording, so the export must meet this file and
  // replace it.
  const auto first = folder / "dovra-20250314-224000.dat";
  { std::ofstream(first) << "old"; }
  const std::string text = SaveForOscar(Texts(Language::kEnglish), SampleNight(), folder);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "2 file(s) for OSCAR were saved in " + PathText(folder) + ".");
  EXPECT_NE(text.find("\n\nTo open them in OSCAR: Data > Oximetry Wizard (F7)"), std::string::npos);
  // The old content was 3 bytes long, so a larger file shows that it was replaced and not kept.
  EXPECT_GT(std::filesystem::file_size(first), 3u);
  EXPECT_TRUE(std::filesystem::exists(folder / "dovra-20250315-140500.dat"));
}

TEST(SaveForOscarTest, SaysWhatWasLeftOutOrWhyNothingCouldBeSaved) {
  test::ScratchDir dir("dovra_save_for_oscar");
  // The worked example: 18 s at 6 s, and an open recording of 4 s, too short for OSCAR.
  const std::string some =
      SaveForOscar(Texts(Language::kEnglish), test::WorkedExampleImage(), dir.Path());
  // The first recording, at 18 s, is long enough to be saved, so the text has to report a partial
  // success and name the one left out by its number.
  EXPECT_NE(some.find("\nLeft out: recording 2"), std::string::npos) << some;
  const std::string none =
      SaveForOscar(Texts(Language::kEnglish), test::ImageBuilder().Get(), dir / "empty");
  // The whole text is compared: with nothing to save there is no folder to name and no import
  // advice to give.
  EXPECT_EQ(none, "No recording can be read by OSCAR, so nothing was saved.");
  { std::ofstream(dir / "a file") << "x"; }
  // The target folder's name is taken by a regular file, so no folder can be made there. The test
  // fixes the opening sentence and leaves the reason after it open.
  const std::string failed = SaveForOscar(Texts(Language::kEnglish), SampleNight(), dir / "a file");
  EXPECT_EQ(failed.rfind("The files for OSCAR could not be saved. ", 0), 0u) << failed;
}

}  // namespace
}  // namespace dovra
