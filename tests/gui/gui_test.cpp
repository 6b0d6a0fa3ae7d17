// The desktop program under Qt's offscreen platform, its dialogs answered by the test the way
// a user would answer them: a whole download, Cancel part-way, no device, no library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "case_name.h"
#include "child_process.h"
#include "dovra/csv_export.h"
#include "dovra/download_dialog.h"
#include "dovra/driver_table.h"
#include "dovra/image_generator.h"
#include "dovra/logger_app.h"
#include "dovra/qt_platform.h"
#include "dovra/qt_stop_signals.h"
#include "dovra/version.h"
#include "fake_d2xx.h"
#include "image_builder.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A message box as the user saw it.
struct SeenBox {
  std::string title;
  std::string text;
  QMessageBox::Icon icon;
};

// Plays the user: looks at the window in front every few milliseconds and answers it.
class User {
 public:
  User() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }

  std::optional<std::string> saveAs;  // the path to type, or none to cancel the Save-As
  // When set, pressed Cancel in the download dialog once this holds.
  std::function<bool()> cancelWhen;
  // When set, the program gets `stopSignal` once this holds (in the Save-As when it holds
  // there), as from `kill` or a closed terminal.
  std::function<bool()> signalWhen;
  int stopSignal = 0;

  std::vector<SeenBox> boxes;
  std::vector<std::string> dialogTitles;
  bool sawDownloadDialog = false;
  QSize downloadDialogSize;
  Qt::WindowFlags downloadDialogFlags;
  std::string lastStatusLine;

 private:
  void Look() {
    QWidget* front = QApplication::activeModalWidget();
    if (!front || front->property("answered").toBool()) return;
    if (auto* files = qobject_cast<QFileDialog*>(front)) return AnswerSaveAs(*files);
    if (auto* box = qobject_cast<QMessageBox*>(front)) return AnswerBox(*box);
    if (front->objectName() == "downloadDialog") WatchDownload(*qobject_cast<QDialog*>(front));
  }

  bool SignalIfDue() {
    if (!signalWhen || !signalWhen()) return false;
    signalWhen = nullptr;
    ::raise(stopSignal);
    return true;
  }

  void AnswerSaveAs(QFileDialog& files) {
    files.setProperty("answered", true);
    if (SignalIfDue()) return;  // and the file dialog is left for the signal to cancel
    dialogTitles.push_back(files.windowTitle().toStdString());
    if (!saveAs) return files.reject();
    files.selectFile(QString::fromStdString(*saveAs));
    // Queued: accepting may open a prompt, which this timer must be free to answer.
    QMetaObject::invokeMethod(&files, "accept", Qt::QueuedConnection);
  }

  void AnswerBox(QMessageBox& box) {
    box.setProperty("answered", true);
    boxes.push_back({box.windowTitle().toStdString(), box.text().toStdString(), box.icon()});
    QAbstractButton* yes = box.button(QMessageBox::Yes);
    QAbstractButton* button = yes ? yes : box.button(QMessageBox::Ok);
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
  }

  void WatchDownload(QDialog& dialog) {
    if (!sawDownloadDialog) {
      sawDownloadDialog = true;
      dialogTitles.push_back(dialog.windowTitle().toStdString());
      downloadDialogSize = dialog.size();
      downloadDialogFlags = dialog.windowFlags();
    }
    lastStatusLine = dialog.findChild<QLabel*>("statusLine")->text().toStdString();
    SignalIfDue();
    if (cancelWhen && cancelWhen()) {
      cancelWhen = nullptr;
      QMetaObject::invokeMethod(dialog.findChild<QPushButton*>("cancelButton"), "click",
                                Qt::QueuedConnection);
    }
  }

  QTimer timer_;
};

class GuiTest : public testing::Test {
 protected:
  // Runs the program's start-up as main() does.
  void RunProgram() {
    QtAppPlatform platform;
    SharedDriverTable().SetShowMessage(
        [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
    EXPECT_FALSE(CTARN_LoggerApp(platform).InitInstance());
  }

  std::size_t FilesInDir() const { return dir_.Entries(); }

  User user_;
  test::ScratchDir dir_{"dovra_gui"};
  fs::path csv_ = dir_ / "DOVRA_memory.csv";
};

test::FakeServer Logger(Bytes memory, FT_DWORD bytesPerQuery) {
  test::FakeServer server;
  server.image = std::move(memory);
  server.bytesPerQuery = bytesPerQuery;
  return server;
}

Bytes Memory(const MemoryImage& image) {
  return Bytes(image.begin(), image.end());
}

TEST_F(GuiTest, CancelInSaveAsEndsWithNothingCreated) {
  test::FakeD2xx fake;
  RunProgram();
  EXPECT_EQ(user_.dialogTitles.size(), 1u);
  EXPECT_TRUE(user_.boxes.empty());
  EXPECT_FALSE(user_.sawDownloadDialog);
  EXPECT_EQ(fake.Calls("FT_Open"), 0u) << "no worker is started";
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(GuiTest, WholeDownloadWritesTheExactCsv) {
  test::FakeD2xx fake;
  const MemoryImage image = test::WorkedExampleImage();
  fake.ServeImage(Logger(Memory(image), 500));
  user_.saveAs = csv_.string();
  RunProgram();
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  ASSERT_EQ(user_.boxes.size(), 1u) << "only the prompt to create the new file";
  EXPECT_NE(user_.boxes[0].text.find("DOVRA_memory.csv"), std::string::npos);
  ASSERT_TRUE(user_.sawDownloadDialog);
  EXPECT_EQ(user_.dialogTitles.back(), "DOVRA Reader [version " DOVRA_VERSION "]");
  EXPECT_FALSE(user_.downloadDialogFlags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(user_.downloadDialogFlags & Qt::WindowMaximizeButtonHint);
  EXPECT_GT(user_.downloadDialogSize.width(), user_.downloadDialogSize.height() * 2);
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(GuiTest, ExistingFileIsReplacedAfterTheOverwritePrompt) {
  test::FakeD2xx fake;
  const MemoryImage image = test::WorkedExampleImage();
  fake.ServeImage(Logger(Memory(image), 0));
  std::ofstream(csv_, std::ios::binary) << "old";
  user_.saveAs = csv_.string();
  RunProgram();
  ASSERT_EQ(user_.boxes.size(), 1u);
  EXPECT_NE(user_.boxes[0].text.find("already exists"), std::string::npos) << user_.boxes[0].text;
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
}

TEST_F(GuiTest, CancelPartWayLeavesTheChosenFileUntouched) {
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Bytes(5000, 0x61), 100));  // then it falls silent
  std::ofstream(csv_, std::ios::binary) << "old";
  user_.saveAs = csv_.string();
  // The user presses Cancel after seeing the last count on the screen.
  user_.cancelWhen = [this] { return user_.lastStatusLine == " Recieved Data  5000 Byte"; };
  RunProgram();
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(SharedTransferState().cancelRequested, 1);
  EXPECT_EQ(user_.boxes.size(), 1u) << "only the overwrite prompt";
}

// A `kill` or a closed terminal while the download runs, or while the Save-As is open, ends the
// program as Cancel does: the chosen file as it was, nothing beside it.
struct StopSignalCase {
  const char* name;
  int signal;
  bool inSaveAs;
  friend void PrintTo(const StopSignalCase& c, std::ostream* os) { *os << c.name; }
};

class GuiStopSignal : public GuiTest, public testing::WithParamInterface<StopSignalCase> {};

TEST_P(GuiStopSignal, EndsAsCancelDoes) {
  const auto stop = QtStopSignals::Install();
  ASSERT_TRUE(stop);
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Bytes(5000, 0x61), 100));  // then it falls silent
  std::ofstream(csv_, std::ios::binary) << "old";
  user_.saveAs = csv_.string();
  user_.stopSignal = GetParam().signal;
  if (GetParam().inSaveAs) {
    user_.signalWhen = [] { return true; };
  } else {
    user_.signalWhen = [this] { return user_.lastStatusLine == " Recieved Data  5000 Byte"; };
  }
  RunProgram();
  EXPECT_TRUE(stop->Requested());
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(user_.sawDownloadDialog, !GetParam().inSaveAs);
  if (!GetParam().inSaveAs) {
    EXPECT_EQ(SharedTransferState().cancelRequested, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, GuiStopSignal,
                         testing::Values(StopSignalCase{"InterruptPartWay", SIGINT, false},
                                         StopSignalCase{"TerminatePartWay", SIGTERM, false},
                                         StopSignalCase{"HangUpPartWay", SIGHUP, false},
                                         StopSignalCase{"TerminateInSaveAs", SIGTERM, true}),
                         test::CaseName());

// Cancel right after the last byte, while the CSV is being written: the program waits for the
// file, so it is complete, or (had the cancel come first) untouched; never cut short.
TEST_F(GuiTest, CancelAfterTheLastByteNeverCutsTheCsvShort) {
  test::FakeD2xx fake;
  const MemoryImage image = test::WorkedExampleImage();
  fake.ServeImage(Logger(Memory(image), 0));
  std::ofstream(csv_, std::ios::binary) << "old";
  user_.saveAs = csv_.string();
  user_.cancelWhen = [this] { return user_.lastStatusLine == " Recieved Data  131072 Byte"; };
  RunProgram();
  const std::string csv = test::ReadFileBytes(csv_.string());
  EXPECT_TRUE(csv == FormatCsv(image) || csv == "old") << csv.size() << " bytes";
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
}

TEST_F(GuiTest, NoDeviceShowsTheDeviceMessageOnceAndEnds) {
  test::FakeD2xx fake;
  fake.SetStatus("FT_Open", FT_DEVICE_NOT_FOUND);
  user_.saveAs = csv_.string();
  RunProgram();
  ASSERT_EQ(user_.boxes.size(), 2u);
  EXPECT_EQ(user_.boxes[1].text, kDeviceMessage);
  EXPECT_EQ(user_.boxes[1].title, kApplicationName);
  EXPECT_EQ(user_.boxes[1].icon, QMessageBox::Warning);
  EXPECT_FALSE(fs::exists(csv_));
}

// Registered with an empty library path: the driver library cannot be found.
TEST_F(GuiTest, NoLibraryShowsTheWorkersMessagesWhileTheDialogWaits) {
  user_.saveAs = csv_.string();
  RunProgram();
  std::vector<std::string> texts;
  for (const SeenBox& box : user_.boxes) texts.push_back(box.text);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "Error: Can't Load ft8u245.dll");
  EXPECT_EQ(texts[2], "FT_Close is not valid!");
  EXPECT_EQ(texts[3], kDeviceMessage);
  EXPECT_EQ(user_.boxes[1].title, kApplicationName);
  EXPECT_FALSE(fs::exists(csv_));
}

// Registered with our own driver library: the real program against the simulated logger.
TEST_F(GuiTest, SimulatorWholeDownloadWritesTheExactCsv) {
  const fs::path link = dir_ / "port";
  // The cable holds the whole memory: a reader held up by a busy machine loses nothing, so
  // the run cannot wait for ever for bytes that were dropped.
  auto sim =
      test::ChildProcess::Start({DOVRA_SIM_PATH, "--generate", "5", "--baud", "1000000", "--buffer",
                                 "131072", "--link", link.string(), "--timeout", "120"});
  ASSERT_TRUE(sim);
  ASSERT_TRUE(sim->ReadLine(std::chrono::seconds(30))) << sim->ErrorText();
  ::setenv("DOVRA_D2XX_PORTS", link.c_str(), 1);
  user_.saveAs = csv_.string();
  RunProgram();
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(GenerateLoggerImage(5)));
  EXPECT_EQ(user_.boxes.size(), 1u) << "only the prompt to create the new file";
  EXPECT_EQ(user_.lastStatusLine.rfind(" Recieved Data  ", 0), 0u) << user_.lastStatusLine;
  EXPECT_EQ(sim->Stop(), 0) << sim->ErrorText();
}

}  // namespace
}  // namespace dovra

int main(int argc, char** argv) {
  // No screen needed; a test run under Xvfb may choose xcb instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(dovra::kApplicationName);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
