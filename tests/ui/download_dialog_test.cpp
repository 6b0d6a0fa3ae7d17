// SPDX-License-Identifier: MIT
// The download dialog's ways of ending, driven through a fake platform that records every
// platform call and lets each case script the worker's flags and the timer's ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "dovra/download_dialog.h"

namespace dovra {
namespace {

using Log = std::vector<std::string>;

// Stands in for the platform so that a test runs in one thread with no real waiting. Calls with an
// effect leave one line of text in `log`, and the tests compare those lines in order. The public
// flags choose what the calls return, and the two hooks let a test act in the middle of a call.
class FakePlatform : public DialogPlatform {
 public:
  void SetProgressRange(int low, int high) override {
    Note("Range(" + std::to_string(low) + "," + std::to_string(high) + ")");
  }
  void SetProgressPosition(int position) override { Note("Pos(" + std::to_string(position) + ")"); }
  void SetStatusText(const std::string& text) override { Note("Text(" + text + ")"); }
  void SetHintText(const std::string& text) override { Note("Hint(" + text + ")"); }
  // Leaves no line in the log; the time moves when a test sets `now`, so ten seconds of silence
  // cost nothing.
  std::chrono::steady_clock::time_point Now() const override { return now; }
  void Redraw() override { Note("Redraw"); }
  // Drops the function it is given, so no worker runs. The tests set the fields of TransferState
  // themselves in the worker's place.
  bool StartWorkerThread(std::function<void()>) override {
    Note("StartWorker");
    return workerStarts;
  }
  // The attempt is logged even when it fails. On failure it returns 0 and leaves `timerRunning`
  // false, so the DialogEnding loop delivers no tick.
  std::uint32_t StartTimer(std::uint32_t id, std::uint32_t periodMs) override {
    Note("StartTimer(" + std::to_string(id) + "," + std::to_string(periodMs) + ")");
    timerRunning = timerStarts;
    return timerStarts ? id : 0;
  }
  void StopTimer(std::uint32_t id) override {
    Note("StopTimer(" + std::to_string(id) + ")");
    timerRunning = false;
  }
  void ShowDialogMessage(const std::string& text, const std::string& caption) override {
    Note("DialogBox(" + text + "|" + caption + ")");
  }
  // The Japanese device message is logged as "AppBox(device)" to keep the expected rows short;
  // other text, the same message in another language included, is logged in full. The hook runs
  // before the return because a real message box lets timer ticks through while it is open, so
  // OnTimer can be entered again from inside itself.
  void ShowAppMessage(const std::string& text) override {
    Note(text == Texts(Language::kJapanese).Get(TextId::kDeviceMessage) ? "AppBox(device)"
                                                                        : "AppBox(" + text + ")");
    if (whileAppBoxOpen) whileAppBoxOpen();
  }
  // Sets a flag and does not call the dialog. The DialogEnding loop turns the flag into OnClose
  // later, after the method that posted it has returned, as a posted message would arrive.
  void PostClose() override {
    Note("PostClose");
    closePosted = true;
  }
  // The first result is kept, and later calls are still logged. When a tick arrives inside the
  // device message the dialog ends twice, and the log shows both.
  void EndDialog(int result) override {
    Note("End(" + std::to_string(result) + ")");
    if (!ended) endResult = result;
    ended = true;
  }
  // Returns at once. The hook is where a test lets the worker make progress while the dialog waits
  // for it.
  void Sleep(std::uint32_t ms) override {
    Note("Sleep(" + std::to_string(ms) + ")");
    if (onSleep) onSleep();
  }

  void Note(std::string call) { log.push_back(std::move(call)); }

  bool workerStarts = true;
  bool timerStarts = true;
  // Follows StartTimer and StopTimer; the DialogEnding loop sends ticks only while it is true.
  bool timerRunning = false;
  bool closePosted = false;
  bool ended = false;
  int endResult = -1;
  std::chrono::steady_clock::time_point now{};
  std::function<void()> onSleep;
  std::function<void()> whileAppBoxOpen;
  Log log;
};

// What the user does while the dialog runs, one entry per timer tick.
enum class UserAction { kNothing, kCancelButton, kCloseBox };

// A row names what differs from a download that starts, runs and ends without a fault.
struct EndingCase {
  const char* name;
  bool workerStarts = true;
  bool timerStarts = true;
  int workerReadyAfterSleeps = 0;  // 0: ready at the first look
  bool linkFails = false;          // the worker ends with devicePresent 0
  // Each entry becomes `bytesReceived` just before one tick. Without a user action, the last entry
  // also brings the end of the worker or of the link.
  std::vector<double> countPerTick;
  // Applied once all ticks have run, unless the dialog ended.
  UserAction userActionAfterTicks = UserAction::kNothing;
  // The whole log, including the lines starting with "--" that the test adds itself to show what
  // set off the calls after them.
  Log expected;
  int expectedResult = 0;
  bool linkCloses = false;  // after the ticks the worker closes the device instead of finishing
  // GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
  // raw bytes of the struct.
  friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class DialogEnding : public testing::TestWithParam<EndingCase> {};

// Runs the dialog as the framework does: initialisation, then posted closes and ticks until
// the dialog has ended, then destruction.
TEST_P(DialogEnding, RunsTheStepsInOrder) {
  const EndingCase& c = GetParam();
  TransferState state;
  // This path turns up again in the message that the LinkLostEndsLikeCancelWithAMessage row
  // expects.
  ASSERT_TRUE(state.SetOutputPath("/data/night.csv"));
  FakePlatform platform;
  platform.workerStarts = c.workerStarts;
  platform.timerStarts = c.timerStarts;
  int sleeps = 0;
  // What the worker would have reported by the time it is ready. Without a device it is ready and
  // done at once, so the first tick already finds the failure.
  const auto workerSetUp = [&] {
    if (c.linkFails) {
      state.devicePresent = 0;
      state.workerReady = 1;
      state.workerDone = 1;
    } else {
      state.devicePresent = 1;
      state.workerReady = 1;
    }
  };
  if (c.workerReadyAfterSleeps == 0 && c.workerStarts) workerSetUp();
  // Sets the worker up at exactly one sleep. With 2, the first Sleep(600) changes nothing and the
  // second makes it ready; later sleeps count on to 3 and beyond and do not repeat it. With 0 the
  // comparison never holds, because the count is already 1 at the first sleep.
  platform.onSleep = [&] {
    if (++sleeps == c.workerReadyAfterSleeps) workerSetUp();
  };
  TARN_EEPROMreadDlg dialog(
      platform, state, [] {}, Texts(Language::kJapanese));
  // Enters OnTimer again while the outer OnTimer still waits for the box. In the LinkFailed row
  // this inner tick stops the timer and ends the dialog, then the outer one goes on with its own
  // Sleep(200) and End(0), and the device box appears once.
  platform.whileAppBoxOpen = [&] {
    platform.Note("-- tick while the box is open");
    dialog.OnTimer(kRefreshTimerId);
  };

  dialog.OnInitDialog();
  std::deque<double> counts(c.countPerTick.begin(), c.countPerTick.end());
  // Each round delivers one event. A posted close goes first, then a tick while the timer runs and
  // counts are left, then the user's action.
  while (!platform.ended) {
    if (platform.closePosted) {
      // Cleared before the call, so one post gives one OnClose.
      platform.closePosted = false;
      dialog.OnClose();
    } else if (platform.timerRunning && !counts.empty()) {
      state.bytesReceived = counts.front();
      counts.pop_front();
      // The flag is set before the last tick, so that tick sees the final count and the end
      // together. With {600, 65536} and `linkCloses`, the second tick draws 65536 and then reports
      // the lost link. With a user action neither flag is set, so the user leaves while the worker
      // is still busy.
      if (counts.empty() && c.userActionAfterTicks == UserAction::kNothing) {
        (c.linkCloses ? state.linkClosed : state.workerDone) = 1;
      }
      platform.Note("-- tick");
      dialog.OnTimer(kRefreshTimerId);
    } else if (c.userActionAfterTicks == UserAction::kCancelButton) {
      platform.Note("-- Cancel");
      dialog.OnCancel();
    } else if (c.userActionAfterTicks == UserAction::kCloseBox) {
      platform.Note("-- close box");
      dialog.OnClose();
    } else {
      // Nothing is left that could end the dialog. FAIL returns from the test, so a dialog that
      // hangs becomes a failure and not an endless loop.
      FAIL() << "the dialog would wait for ever";
    }
  }
  platform.Note("-- destroy");
  dialog.OnDestroy();

  // Compares the complete sequence, so an extra, missing or moved call fails the row.
  EXPECT_EQ(platform.log, c.expected);
  EXPECT_EQ(platform.endResult, c.expectedResult);
  // Holds for every row, a download that finished well included: the dialog never goes away
  // without telling the worker to stop.
  EXPECT_EQ(state.cancelRequested, 1);
}

const std::string kShown = "Text()";  // nothing received yet: the status text is empty

// The rows differ in where the timer stops and how often the dialog pauses. Cancel ends first and
// leaves StopTimer and the one Sleep(200) to OnDestroy, while the close box stops the timer and
// sleeps before End(2) and sleeps again on destroy. In RedrawOnlyWhenTheCountChanged the counts 0,
// 0, 600, 600 draw on the first and third tick; the second draws nothing and the fourth only ends
// the dialog.
INSTANTIATE_TEST_SUITE_P(
    Endings, DialogEnding,
    testing::Values(
        EndingCase{.name = "DoneWithDevice",
                   .countPerTick = {0},
                   .expected = {"Range(0,131072)", "StartWorker", "StartTimer(155,15)", "-- tick",
                                kShown, "Pos(0)", "Redraw", "StopTimer(155)", "Sleep(200)",
                                "End(0)", "-- destroy", "Sleep(200)"},
                   .expectedResult = 0},
        EndingCase{
            .name = "WorkerReadyAfterTwoLooks",
            .workerReadyAfterSleeps = 2,
            .countPerTick = {0},
            .expected = {"Range(0,131072)", "StartWorker", "Sleep(600)", "Sleep(600)",
                         "StartTimer(155,15)", "-- tick", kShown, "Pos(0)", "Redraw",
                         "StopTimer(155)", "Sleep(200)", "End(0)", "-- destroy", "Sleep(200)"},
            .expectedResult = 0},
        EndingCase{
            .name = "LinkFailedMessageOnceWhileTicksArrive",
            .workerReadyAfterSleeps = 1,
            .linkFails = true,
            .countPerTick = {0},
            .expected = {"Range(0,131072)", "StartWorker", "Sleep(600)", "StartTimer(155,15)",
                         "-- tick", kShown, "Pos(0)", "Redraw", "AppBox(device)",
                         "-- tick while the box is open", "StopTimer(155)", "Sleep(200)", "End(0)",
                         "Sleep(200)", "End(0)", "-- destroy", "Sleep(200)"},
            .expectedResult = 0},
        EndingCase{.name = "RedrawOnlyWhenTheCountChanged",
                   .countPerTick = {0, 0, 600, 600},
                   .expected = {"Range(0,131072)", "StartWorker", "StartTimer(155,15)", "-- tick",
                                kShown, "Pos(0)", "Redraw", "-- tick", "-- tick", kShown,
                                "Pos(600)", "Redraw", "-- tick", "StopTimer(155)", "Sleep(200)",
                                "End(0)", "-- destroy", "Sleep(200)"},
                   .expectedResult = 0},
        EndingCase{.name = "CancelButton",
                   .countPerTick = {0},
                   .userActionAfterTicks = UserAction::kCancelButton,
                   .expected = {"Range(0,131072)", "StartWorker", "StartTimer(155,15)", "-- tick",
                                kShown, "Pos(0)", "Redraw", "-- Cancel", "End(2)", "-- destroy",
                                "StopTimer(155)", "Sleep(200)"},
                   .expectedResult = kIdCancel},
        EndingCase{.name = "CloseBoxPausesTwice",
                   .countPerTick = {0},
                   .userActionAfterTicks = UserAction::kCloseBox,
                   .expected = {"Range(0,131072)", "StartWorker", "StartTimer(155,15)", "-- tick",
                                kShown, "Pos(0)", "Redraw", "-- close box", "StopTimer(155)",
                                "Sleep(200)", "End(2)", "-- destroy", "Sleep(200)"},
                   .expectedResult = kIdCancel},
        EndingCase{.name = "WorkerCannotStartNoTimerEver",
                   .workerStarts = false,
                   .countPerTick = {},
                   .expected = {"Range(0,131072)", "StartWorker",
                                "DialogBox(Thread is not available|TARN_Logger)", "PostClose",
                                "Sleep(200)", "End(2)", "-- destroy", "Sleep(200)"},
                   .expectedResult = kIdCancel},
        EndingCase{.name = "TimerCannotStart",
                   .timerStarts = false,
                   .countPerTick = {},
                   .expected = {"Range(0,131072)", "StartWorker", "StartTimer(155,15)",
                                "DialogBox(System Timer is not available|TARN_Logger)", "PostClose",
                                "Sleep(200)", "End(2)", "-- destroy", "Sleep(200)"},
                   .expectedResult = kIdCancel},
        // The worker has closed the device: no byte can come, so the dialog stops the worker
        // at once, says so in the status line and a message, and ends as Cancel does.
        EndingCase{
            .name = "LinkLostEndsLikeCancelWithAMessage",
            .countPerTick = {600, 65536.0},
            .expected = {"Range(0,131072)", "StartWorker", "StartTimer(155,15)", "-- tick", kShown,
                         "Pos(600)", "Redraw", "-- tick", kShown, "Pos(65536)", "Redraw",
                         "StopTimer(155)", "Sleep(200)",
                         "Text(接続が切れました（65536 / 131072 バイト）)", "Redraw",
                         // No file was there: it was not made, rather than "left as it
                         // was".
                         "AppBox(ロガーとの接続が 65536 / 131072 バイトの受信後に切れま"
                         "した。/data/night.csv は作成していません。)",
                         "-- tick while the box is open", "End(2)", "-- destroy", "Sleep(200)"},
            .expectedResult = kIdCancel,
            .linkCloses = true}),
    test::CaseName());

// The worker's text must reach the status line unchanged, with its leading space and its spelling,
// while the bar takes its position from `bytesReceived`.
TEST(DownloadDialogTest, StatusLineShowsTheWorkersText) {
  TransferState state;
  FakePlatform platform;
  state.workerReady = 1;
  TARN_EEPROMreadDlg dialog(
      platform, state, [] {}, Texts(Language::kJapanese));
  dialog.OnInitDialog();
  state.statusText.Set(" Recieved Data  1234 Byte");
  state.bytesReceived = 1234;
  // Drops what OnInitDialog logged, so the comparison covers this one tick.
  platform.log.clear();
  dialog.OnTimer(kRefreshTimerId);
  EXPECT_EQ(platform.log, (Log{"Text( Recieved Data  1234 Byte)", "Pos(1234)", "Redraw"}));
}

// The hint is a line of its own: the status line and the bar keep their redraw rules (a tick
// without a new count draws nothing of them), and the dialog goes on waiting.
TEST(DownloadDialogTest, SilentLoggerIsHintedAfterTenSecondsBesideTheStatus) {
  using std::chrono::seconds;
  TransferState state;
  FakePlatform platform;
  state.workerReady = 1;
  TARN_EEPROMreadDlg dialog(
      platform, state, [] {}, Texts(Language::kEnglish));
  dialog.OnInitDialog();
  const std::string hint =
      "Hint(" + std::string(Texts(Language::kEnglish).Get(TextId::kSilentLoggerHint)) + ")";
  // Sets the clock and the count, runs one tick and returns only the calls that tick made. The
  // times are seconds since the clock's epoch, where `now` stood when OnInitDialog started the
  // timer.
  const auto tickAt = [&](seconds at, double count) {
    platform.now = std::chrono::steady_clock::time_point(at);
    state.bytesReceived = count;
    platform.log.clear();
    dialog.OnTimer(kRefreshTimerId);
    return platform.log;
  };
  // The first tick draws even at 0 bytes, so its calls are taken out of the way here.
  tickAt(seconds(0), 0);
  EXPECT_EQ(tickAt(seconds(9), 0), Log{});
  EXPECT_EQ(tickAt(seconds(10), 0), Log{hint}) << "silent since the timer started";
  EXPECT_EQ(tickAt(seconds(30), 0), Log{}) << "said once";
  // New bytes take the hint away with an empty text and start the ten seconds again from 31, so 40
  // is still quiet and 41 brings the hint back.
  EXPECT_EQ(tickAt(seconds(31), 600), (Log{"Text()", "Pos(600)", "Redraw", "Hint()"}));
  EXPECT_EQ(tickAt(seconds(40), 600), Log{});
  EXPECT_EQ(tickAt(seconds(41), 600), Log{hint});
  // The count falls from 600 to 0 here. The change is drawn and clears the hint like any other new
  // count.
  state.readNumber = 2;  // the second read starts again at 0 bytes: not silence
  state.bytesReceived = 0;
  EXPECT_EQ(tickAt(seconds(42), 0), (Log{"Text()", "Pos(0)", "Redraw", "Hint()"}));
  // By 60 the count has stood still for 18 seconds, which would bring the hint if the line were
  // not busy.
  state.lineBusy = 1;  // the logger goes on sending before the start command: not silent
  EXPECT_EQ(tickAt(seconds(60), 0), Log{});
  state.lineBusy = 0;
  // No "Hint()" is expected, since no hint was showing.
  EXPECT_EQ(tickAt(seconds(61), kProgressHigh), (Log{"Text()", "Pos(131072)", "Redraw"}));
  EXPECT_EQ(tickAt(seconds(90), kProgressHigh), Log{}) << "all bytes in: the file is written";
  // However long the silence, the hint neither ends the dialog nor asks the worker to stop.
  EXPECT_FALSE(platform.ended);
  EXPECT_EQ(state.cancelRequested, 0);
}

// After the device message, what the program found out, in a box of its own; nothing more when
// it found nothing.
TEST(DownloadDialogTest, MissingDeviceIsExplainedAfterTheDeviceMessage) {
  // The empty string is the case in which the program found nothing to say.
  for (const std::string advice : {"Port /dev/ttyUSB0: join dialout", ""}) {
    TransferState state;
    FakePlatform platform;
    state.workerReady = 1;
    // Ready and done with no device reported, so the first tick goes straight to the device
    // message.
    state.workerDone = 1;
    TARN_EEPROMreadDlg dialog(
        platform, state, [] {}, Texts(Language::kJapanese), [&advice] { return advice; });
    // Ticks also while the boxes are open; neither box may come up a second time because of it.
    platform.whileAppBoxOpen = [&] { dialog.OnTimer(kRefreshTimerId); };
    dialog.OnInitDialog();
    platform.log.clear();
    dialog.OnTimer(kRefreshTimerId);
    // Keeps only the application boxes, in order; the other calls of this ending are checked by
    // the LinkFailed row above.
    Log boxes;
    for (const std::string& call : platform.log) {
      if (call.starts_with("AppBox")) boxes.push_back(call);
    }
    EXPECT_EQ(boxes, advice.empty() ? Log{"AppBox(device)"}
                                    : (Log{"AppBox(device)", "AppBox(" + advice + ")"}));
  }
}

}  // namespace
}  // namespace dovra
