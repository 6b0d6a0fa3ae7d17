// SPDX-License-Identifier: MIT
// The desktop program under Qt's offscreen platform, its dialogs answered by the test the way
// a user would answer them: a whole download and its confirmation, Cancel part-way, a pulled
// cable, no device, no library, the Save-As prompts, and the texts in either language.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "case_name.h"
#include "child_process.h"
#include "dovra/csv_export.h"
#include "dovra/download_dialog.h"
#include "dovra/driver_table.h"
#include "dovra/image_generator.h"
#include "dovra/logger_app.h"
#include "dovra/port_advice.h"
#include "dovra/qt_download_dialog.h"
#include "dovra/qt_language.h"
#include "dovra/qt_platform.h"
#include "dovra/qt_stop_signals.h"
#include "dovra/qt_text.h"
#include "dovra/qt_window_place.h"
#include "dovra/store.h"
#include "dovra/version.h"
#include "fake_d2xx.h"
#include "image_builder.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::IsOk;

// A message box as the user saw it.
struct SeenBox {
  std::string title;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::string name;    // the box's object name
  std::string parent;  // the object name of the window it belongs to
  bool parentVisible = false;
  QPoint parentPlace;
  std::vector<std::string> buttons;  // sorted
  std::string statusLine;            // the download dialog's status line, when it is there
  std::string cancelText;            // and its Cancel button
  bool selectable = false;           // its text can be copied
  bool splitsAUnit = false;          // a line may break between a number and its "%" or "/h"
};

// A window as it opened: its place, the screen's free area, and its smallest size.
struct SeenWindow {
  std::string name;
  std::string title;
  QRect frame;
  QRect screen;
  QSize minimum;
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
  // Answers "No" to the Save-As dialog's first prompt, then cancels the Save-As.
  bool refuseFirstPrompt = false;
  // The Save-As dialogs after the first: each the path to type, or none to cancel.
  std::vector<std::optional<std::string>> laterSaveAs;
  // The confirmation's buttons to press, in this order (their object names), then Close; the
  // confirmation is looked at again after each.
  std::vector<std::string> presses;
  // The folder picked after "Save for OSCAR" (none: cancels).
  std::optional<std::string> oscarFolder;
  // Told of each message box before it is answered.
  std::function<void(const SeenBox&)> seeing;
  // Answers Qt's question before files are replaced with No this many times, then Yes.
  int refuseReplace = 0;
  // Minimises the download dialog when it first sees it, then watches it come back.
  bool minimiseOnce = false;
  bool minimised = false;
  bool restoredAfterMinimise = false;
  int downloadLooks = 0;
  // When set, the program gets `stopSignal` once this holds (in the Save-As when it holds
  // there), as from `kill` or a closed terminal.
  std::function<bool()> signalWhen;
  int stopSignal = 0;

  std::vector<SeenBox> boxes;
  std::vector<std::string> dialogTitles;
  std::vector<QPoint> saveAsPlaces;
  std::vector<std::string> saveAsFolders;  // where each Save-As started
  std::vector<std::string> saveAsFilters;
  std::vector<SeenWindow> windows;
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
    if (front->objectName() == "savedConfirmation") AnswerConfirmation(*front);
  }

  // The window, its screen and its smallest size, for every window the user meets.
  void NoteWindow(const QWidget& window) {
    SeenWindow seen{window.objectName().toStdString(), window.windowTitle().toStdString(),
                    window.frameGeometry(), window.screen()->availableGeometry(),
                    window.minimumSizeHint()};
    windows.push_back(seen);
  }

  // The confirmation stays until Close: it is answered again each time it is in front and no
  // press of its is still running.
  void AnswerConfirmation(QWidget& confirmation) {
    if (confirmation.property("busy").toBool() || confirmation.property("pressing").toBool()) {
      return;
    }
    NoteWindow(confirmation);
    SeenBox seen;
    seen.name = "savedConfirmation";
    seen.title = confirmation.windowTitle().toStdString();
    QString text = confirmation.findChild<QLabel*>("savedText")->text();
    const auto* note = confirmation.findChild<QLabel*>("historyNote");
    if (note->isVisible()) text += "\n\n" + note->text();
    seen.text = ShownText(text);
    seen.splitsAUnit = text.contains(QRegularExpression(QStringLiteral("\\d (%|/h)")));
    seen.icon =
        confirmation.property("warning").toBool() ? QMessageBox::Warning : QMessageBox::Information;
    for (QPushButton* button : confirmation.findChildren<QPushButton*>()) {
      if (button->isVisible() && button->isEnabled() && button->objectName() != "helpButton") {
        seen.buttons.push_back(button->text().toStdString());
      }
    }
    std::sort(seen.buttons.begin(), seen.buttons.end());
    boxes.push_back(seen);
    const std::string next = presses.empty() ? "closeButton" : presses.front();
    if (!presses.empty()) presses.erase(presses.begin());
    confirmation.setProperty("pressing", true);
    QPointer<QWidget> watched(&confirmation);
    if (next.rfind("menu:", 0) == 0) {  // an entry of the Help button's menu
      auto* action = confirmation.findChild<QAction*>(QString::fromStdString(next.substr(5)));
      if (!action) ADD_FAILURE() << "no menu entry " << next;
      QMetaObject::invokeMethod(
          &confirmation,
          [action, watched] {
            if (action) action->trigger();
            if (watched) watched->setProperty("pressing", false);
          },
          Qt::QueuedConnection);
      return;
    }
    auto* button = confirmation.findChild<QPushButton*>(QString::fromStdString(next));
    if (!button) {
      ADD_FAILURE() << "no button " << next << " in the confirmation";
      button = confirmation.findChild<QPushButton*>("closeButton");
    }
    QMetaObject::invokeMethod(
        button,
        [button, watched] {
          button->click();  // an action's own windows are answered while it runs
          if (watched) watched->setProperty("pressing", false);
        },
        Qt::QueuedConnection);
  }

  // A label's text as the user reads it: without the zero-width characters of a path's breaks,
  // a no-break space as a space.
  static std::string ShownText(const QString& text) {
    return QString(text)
        .remove(QChar(0x200B))
        .remove(QChar(0x2060))
        .replace(QChar(0x00A0), QLatin1Char(' '))
        .toStdString();
  }

  bool SignalIfDue() {
    if (!signalWhen || !signalWhen()) return false;
    signalWhen = nullptr;
    ::raise(stopSignal);
    return true;
  }

  void AnswerSaveAs(QFileDialog& files) {
    files.setProperty("answered", true);
    if (files.objectName() == "oscarFolderDialog") return AnswerOscarFolder(files);
    if (SignalIfDue()) return;  // and the file dialog is left for the signal to cancel
    dialogTitles.push_back(files.windowTitle().toStdString());
    saveAsPlaces.push_back(files.pos());
    saveAsFolders.push_back(files.directory().absolutePath().toStdString());
    saveAsFilters.push_back(files.nameFilters().join("|").toStdString());
    NoteWindow(files);
    std::optional<std::string> path = saveAs;
    if (saveAsPlaces.size() > 1 && !laterSaveAs.empty()) {
      path = laterSaveAs.front();
      laterSaveAs.erase(laterSaveAs.begin());
    }
    if (!path || refusedPrompt_) return files.reject();
    files.selectFile(QString::fromStdString(*path));
    // Queued: accepting may open a prompt, which this timer must be free to answer.
    QMetaObject::invokeMethod(&files, "accept", Qt::QueuedConnection);
  }

  void AnswerOscarFolder(QFileDialog& folders) {
    dialogTitles.push_back(folders.windowTitle().toStdString());
    NoteWindow(folders);
    if (!oscarFolder) return folders.reject();
    // Typed, as a user would: the answer does not hang on what the dialog has listed yet.
    folders.selectFile(QString::fromStdString(*oscarFolder));
    if (auto* typed = folders.findChild<QLineEdit*>("fileNameEdit")) {
      typed->setText(QString::fromStdString(*oscarFolder));
    }
    QMetaObject::invokeMethod(&folders, "accept", Qt::QueuedConnection);
  }

  void AnswerBox(QMessageBox& box) {
    box.setProperty("answered", true);
    NoteWindow(box);
    SeenBox seen;
    seen.title = box.windowTitle().toStdString();
    seen.text = ShownText(box.text());
    seen.selectable = box.textInteractionFlags() & Qt::TextSelectableByMouse;
    seen.icon = box.icon();
    seen.name = box.objectName().toStdString();
    if (QWidget* parent = box.parentWidget()) {
      seen.parent = parent->objectName().toStdString();
      seen.parentVisible = parent->isVisible();
      seen.parentPlace = parent->pos();
    }
    for (QAbstractButton* button : box.buttons())
      seen.buttons.push_back(button->text().toStdString());
    std::sort(seen.buttons.begin(), seen.buttons.end());  // in no particular order
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == "downloadDialog" && window->isVisible()) {
        seen.statusLine = window->findChild<QLabel*>("statusLine")->text().toStdString();
        seen.cancelText = window->findChild<QPushButton*>("cancelButton")->text().toStdString();
      }
    }
    boxes.push_back(seen);
    if (seeing) seeing(seen);
    QAbstractButton* button = box.button(QMessageBox::Yes);
    if (button && refuseFirstPrompt && !refusedPrompt_) {
      refusedPrompt_ = true;
      button = box.button(QMessageBox::No);
      // The Save-As dialog stays open and is answered again.
      box.parentWidget()->setProperty("answered", false);
    }
    if (button && refuseReplace > 0 && box.objectName() == "oscarReplacePrompt") {
      --refuseReplace;
      button = box.button(QMessageBox::No);
    }
    if (!button) button = box.button(QMessageBox::Ok);
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
  }

  void WatchDownload(QDialog& dialog) {
    if (!sawDownloadDialog) {
      sawDownloadDialog = true;
      NoteWindow(dialog);
      dialogTitles.push_back(dialog.windowTitle().toStdString());
      downloadDialogSize = dialog.size();
      downloadDialogFlags = dialog.windowFlags();
    }
    lastStatusLine = dialog.findChild<QLabel*>("statusLine")->text().toStdString();
    ++downloadLooks;
    if (minimiseOnce && !minimised) {
      minimised = true;
      dialog.showMinimized();
    } else if (minimised && !(dialog.windowState() & Qt::WindowMinimized)) {
      restoredAfterMinimise = true;
    }
    SignalIfDue();
    if (cancelWhen && cancelWhen()) {
      cancelWhen = nullptr;
      QMetaObject::invokeMethod(dialog.findChild<QPushButton*>("cancelButton"), "click",
                                Qt::QueuedConnection);
    }
  }

  QTimer timer_;
  bool refusedPrompt_ = false;
};

class GuiTest : public testing::Test {
 protected:
  // Runs the program's start-up as main() does.
  void RunProgram() {
    QtAppPlatform platform(texts_, advice_ ? advice_ : PortRightsAdvice(texts_));
    driver_.SetShowMessage(
        [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
    EXPECT_FALSE(CTARN_LoggerApp(platform, texts_, state_, driver_).InitInstance());
  }

  // Every download goes into the history: the test's own, never the user's.
  GuiTest() { qputenv("DOVRA_STORE", QByteArray::fromStdString(store_.string())); }
  ~GuiTest() override { qunsetenv("DOVRA_STORE"); }

  std::size_t FilesInDir() const { return dir_.Entries(); }

  Texts texts_{Language::kJapanese};
  DeviceAdvice advice_;  // the program's own when empty
  User user_;
  TransferState state_;
  DriverTable driver_{nullptr};
  test::ScratchDir dir_{"dovra_gui"};
  fs::path csv_ = dir_ / "DOVRA_memory.csv";
  test::ScratchDir storeDir_{"dovra_gui_store"};
  fs::path store_ = storeDir_ / "nights.sqlite3";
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

// The desktop's opener, xdg-open, as a script first on PATH: it writes down the folder it was
// given and ends with `status`. The old PATH comes back when it goes.
class FakeOpener {
 public:
  FakeOpener(const fs::path& dir, int status) : given_(dir / "opened"), path_(qgetenv("PATH")) {
    const fs::path script = dir / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << given_.string() << "\"\nexit "
                          << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(dir.string()) + ":" + path_);
  }
  ~FakeOpener() { qputenv("PATH", path_); }
  std::string Given() const {
    return fs::exists(given_) ? test::ReadFileBytes(given_.string()) : "";
  }

 private:
  fs::path given_;
  QByteArray path_;
};

// What the user met, one name a window: the box's name, or its text where it has none.
std::vector<std::string> Names(const std::vector<SeenBox>& boxes) {
  std::vector<std::string> names;
  for (const SeenBox& box : boxes) names.push_back(box.name.empty() ? box.text : box.name);
  return names;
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

TEST_F(GuiTest, WholeDownloadWritesTheExactCsvAndSaysWhatItHolds) {
  test::FakeD2xx fake;
  const MemoryImage image = test::WorkedExampleImage();
  fake.ServeImage(Logger(Memory(image), 500));
  user_.saveAs = csv_.string();
  RunProgram();
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
  ASSERT_EQ(user_.boxes.size(), 2u) << "the prompt to create the new file, the confirmation";
  EXPECT_NE(user_.boxes[0].text.find("DOVRA_memory.csv"), std::string::npos);
  ASSERT_TRUE(user_.sawDownloadDialog);
  EXPECT_EQ(user_.dialogTitles.back(), "DOVRA Reader [version " DOVRA_VERSION "]");
  EXPECT_FALSE(user_.downloadDialogFlags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(user_.downloadDialogFlags & Qt::WindowMaximizeButtonHint);
  EXPECT_GT(user_.downloadDialogSize.width(), user_.downloadDialogSize.height() * 2);
  EXPECT_EQ(FilesInDir(), 1u);

  // Two recordings: three records at 6 s ending 2009-12-31 23:59:58, two at 2 s ending
  // 2010/1/1 0:10:05.
  const SeenBox& saved = user_.boxes[1];
  EXPECT_EQ(saved.name, "savedConfirmation");
  EXPECT_FALSE(saved.splitsAUnit) << "\"96 %\" stays on one line";
  EXPECT_EQ(saved.title, kApplicationName);
  EXPECT_EQ(saved.text, csv_.string() +
                            " に保存しました。\n\n記録は 2 件です。\n"
                            "最初の記録：2009-12-31 23:59:46\n最後の記録：2010-01-01 00:10:05\n"
                            "最新の記録：ODI3 0.00/h、T90 0:00:00 (0.0 %)、最低 SpO2 96 %"
                            "\n\n2 件の新しい記録（いずれも夜ではありません）を記録に保存しました");
  // "Show the Night" too: the viewer is built beside the program.
  EXPECT_EQ(saved.buttons, (std::vector<std::string>{"OSCAR 用に保存", "フォルダーを開く",
                                                     "元に戻す", "夜の記録を表示", "閉じる"}));
}

// "Save for OSCAR": the night's OSCAR files in the folder the user picks, and where they are;
// a file that is there is replaced only after the user said so, and the confirmation comes back
// after each. The worked example's first recording (18 s) makes one; the open one is too short.
TEST_F(GuiTest, SaveForOscarWritesTheFilesAndAsksBeforeReplacing) {
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Memory(test::WorkedExampleImage()), 0));
  const fs::path oscar = dir_ / "oscar";
  fs::create_directories(oscar);
  const fs::path dat = oscar / "dovra-20091231-235946.dat";
  std::ofstream(dat, std::ios::binary) << "mine";
  user_.saveAs = csv_.string();
  user_.presses = {"saveForOscarButton", "saveForOscarButton"};
  user_.oscarFolder = oscar.string();
  user_.refuseReplace = 1;  // No the first time, Yes the second
  RunProgram();
  EXPECT_EQ(Names(user_.boxes),
            (std::vector<std::string>{"saveAsPrompt", "savedConfirmation", "oscarReplacePrompt",
                                      "savedConfirmation", "oscarReplacePrompt", "oscarSaved",
                                      "savedConfirmation"}));
  ASSERT_EQ(user_.boxes.size(), 7u);
  EXPECT_EQ(user_.boxes[2].text,
            "次のファイルは既に存在します:\ndovra-20091231-235946.dat\n置き換えますか？");
  EXPECT_EQ(user_.boxes[5].text.substr(0, user_.boxes[5].text.find('\n')),
            "OSCAR 用のファイル 1 個を " + oscar.string() + " に保存しました。");
  EXPECT_EQ(user_.dialogTitles.back(), "OSCAR 用のファイルを保存するフォルダーを選んでください。");
  EXPECT_NE(test::ReadFileBytes(dat.string()), "mine") << "replaced after Yes";
  EXPECT_GT(fs::file_size(dat), 100u);
}

// Open Folder asks the desktop's opener and waits for its answer beside the confirmation, which
// comes back; an opener that fails, or none at all, is said with the folder to copy.
struct OpenFolderCase {
  const char* name;
  std::optional<int> openerStatus;  // none: no opener on PATH
  std::string said;  // "{folder}" and "{opener}" are filled in; empty: nothing is said
  friend void PrintTo(const OpenFolderCase& c, std::ostream* os) { *os << c.name; }
};

class GuiOpenFolder : public GuiTest, public testing::WithParamInterface<OpenFolderCase> {};

TEST_P(GuiOpenFolder, SaysWhatTheOpenerDidAndComesBack) {
  const OpenFolderCase& c = GetParam();
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Memory(test::WorkedExampleImage()), 0));
  test::ScratchDir bin("dovra_gui_bin");
  const QByteArray path = qgetenv("PATH");
  std::optional<FakeOpener> opener;
  if (c.openerStatus) {
    opener.emplace(bin.Path(), *c.openerStatus);
  } else {
    qputenv("PATH", QByteArray::fromStdString(bin.Path().string()));
  }
  user_.saveAs = csv_.string();
  user_.presses = {"openFolderButton"};
  RunProgram();
  const std::string given = opener ? opener->Given() : "";
  opener.reset();
  qputenv("PATH", path);
  std::string said = c.said;
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{folder}", dir_.Path().string()},
        {"{opener}", (bin.Path() / "xdg-open").string()}}) {
    if (const auto at = said.find(key); at != std::string::npos)
      said.replace(at, key.size(), value);
  }
  std::vector<std::string> expected = {"saveAsPrompt", "savedConfirmation"};
  if (!said.empty()) expected.push_back(said);
  expected.push_back("savedConfirmation");
  EXPECT_EQ(Names(user_.boxes), expected);
  if (!said.empty() && user_.boxes.size() > 2) {
    EXPECT_TRUE(user_.boxes[2].selectable) << "the folder can be copied";
  }
  if (c.openerStatus) {
    EXPECT_EQ(given, dir_.Path().string());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Openers, GuiOpenFolder,
    testing::Values(OpenFolderCase{"Opened", 0, ""},
                    OpenFolderCase{"OpenerFails", 4,
                                   "フォルダー {folder} を開けませんでした（{opener} "
                                   "が終了コード 4 で終わりました）。ファイルマネージャーでこの"
                                   "フォルダーを開いてください。"},
                    OpenFolderCase{"NoOpener", std::nullopt,
                                   "フォルダー {folder} を開けませんでした。ファイルマネージャー"
                                   "が見つかりません。"}),
    test::CaseName());

// Each download's nights go into the history once, named by whose it is, and Undo takes back
// just those; a history that cannot take them is a warning beside a written CSV.
TEST_F(GuiTest, EachDownloadKeepsItsNightsInTheHistory) {
  const MemoryImage image = test::WorkedExampleImage();
  const auto download = [&](bool undo) {
    test::FakeD2xx fake;
    fake.ServeImage(Logger(Memory(image), 0));
    user_.saveAs = csv_.string();
    if (undo) user_.presses = {"undoHistoryButton"};
    user_.boxes.clear();
    RunProgram();
    EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(image));
    return user_.boxes.size() < 2 ? SeenBox{} : user_.boxes[1];
  };
  {
    Result<Store> store = Store::Open(store_);
    ASSERT_THAT(store, IsOk());
    ASSERT_TRUE(store->SetPerson({"Taro", "", ""}));
  }
  // The worked example's two short recordings are no nights, and the line says so.
  SeenBox saved = download(true);  // and Undo
  EXPECT_NE(saved.text.find(
                "\n\n2 件の新しい記録（いずれも夜ではありません）を Taro さんの記録に保存しました"),
            std::string::npos)
      << saved.text;
  EXPECT_EQ(Store::Open(store_)->List()->size(), 0u) << "Undo took them back";
  // The confirmation stays and says what Undo removed, in the words of what it had kept.
  ASSERT_EQ(Names(user_.boxes),
            (std::vector<std::string>{"saveAsPrompt", "savedConfirmation", "savedConfirmation"}));
  const SeenBox& undone = user_.boxes[2];
  EXPECT_NE(undone.text.find("\n\n2 件の記録を Taro さんの記録から削除しました"), std::string::npos)
      << undone.text;
  EXPECT_EQ(undone.text.find("新しい"), std::string::npos) << undone.text;
  EXPECT_EQ(std::count(undone.buttons.begin(), undone.buttons.end(), "元に戻す"), 0)
      << "nothing is left to undo";
  saved = download(false);
  EXPECT_NE(saved.text.find("2 件の新しい記録"), std::string::npos) << saved.text;
  saved = download(false);  // the same memory again: nothing new, nothing to undo
  EXPECT_EQ(saved.text.find("新しい"), std::string::npos) << saved.text;
  EXPECT_EQ(std::count(saved.buttons.begin(), saved.buttons.end(), "元に戻す"), 0);
  EXPECT_EQ(Store::Open(store_)->List()->size(), 2u);

  qputenv("DOVRA_STORE", "/proc/dovra/nights.sqlite3");
  saved = download(false);
  EXPECT_EQ(saved.icon, QMessageBox::Warning);
  EXPECT_NE(
      saved.text.find("夜の記録には保存できませんでした（CSV ファイルは保存済みです）。/proc"),
      std::string::npos)
      << saved.text;
  // With the command that keeps them later.
  EXPECT_NE(saved.text.find("後で記録に入れるには：dovra-cli import \"" + csv_.string() + "\""),
            std::string::npos)
      << saved.text;
}

// The memory of samples/: a night of 7 h, then an afternoon nap of an hour.
MemoryImage SampleNight() {
  const std::string bytes = test::ReadFileBytes(DOVRA_SAMPLES_DIR "/sample-night.bin");
  MemoryImage image;
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()),
              reinterpret_cast<char*>(image.data()));
  return image;
}

// Undo says what it removed in the words of what was kept: a night (the nap after it is no
// night and is not counted).
TEST_F(GuiTest, UndoSaysTheNightsItRemoved) {
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Memory(SampleNight()), 0));
  user_.saveAs = csv_.string();
  user_.presses = {"undoHistoryButton"};
  RunProgram();
  ASSERT_EQ(Names(user_.boxes),
            (std::vector<std::string>{"saveAsPrompt", "savedConfirmation", "savedConfirmation"}));
  EXPECT_NE(user_.boxes[1].text.find("\n\n1 件の新しい夜を記録に保存しました"), std::string::npos)
      << user_.boxes[1].text;
  EXPECT_NE(user_.boxes[2].text.find("\n\n1 件の夜を記録から削除しました"), std::string::npos)
      << user_.boxes[2].text;
  EXPECT_EQ(Store::Open(store_)->List()->size(), 0u);
}

// "Show the Night" starts the viewer on the history with the download's newest night chosen
// (on the file just written where the history could not take it, or after Undo), and the
// confirmation comes back. A stand-in viewer writes down what it was given.
TEST_F(GuiTest, ShowTheNightStartsTheViewerOnTheNewNight) {
  const fs::path viewer = dir_ / "viewer.sh";
  const fs::path given = dir_ / "viewer-arguments";
  std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << given.string()
                        << ".part\"\nmv \"" << given.string() << ".part\" \"" << given.string()
                        << "\"\n";
  fs::permissions(viewer, fs::perms::owner_all);
  qputenv("DOVRA_VIEW_PROGRAM", QByteArray::fromStdString(viewer.string()));
  const auto showNight = [&](const MemoryImage& image, std::vector<std::string> presses) {
    test::FakeD2xx fake;
    fake.ServeImage(Logger(Memory(image), 0));
    user_.saveAs = csv_.string();
    user_.presses = std::move(presses);
    user_.boxes.clear();
    RunProgram();
    EXPECT_EQ(user_.boxes.back().name, "savedConfirmation") << "it came back";
    for (int i = 0; i < 500 && !fs::exists(given); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string arguments = fs::exists(given) ? test::ReadFileBytes(given.string()) : "";
    fs::remove(given);
    return arguments;
  };
  // The worked example holds no night: its second recording is its newest.
  EXPECT_EQ(showNight(test::WorkedExampleImage(), {"showNightButton"}),
            "--store\n" + store_.string() + "\n--night\n2\n");
  // The sample night's night (3, then 4 the afternoon nap after it): the night, not the nap.
  EXPECT_EQ(showNight(SampleNight(), {"showNightButton"}),
            "--store\n" + store_.string() + "\n--night\n3\n");
  // After Undo the history no longer holds the night: the file is shown.
  fs::remove(store_);
  EXPECT_EQ(showNight(test::WorkedExampleImage(), {"undoHistoryButton", "showNightButton"}),
            csv_.string() + "\n");
  qputenv("DOVRA_STORE", "/proc/dovra/nights.sqlite3");
  EXPECT_EQ(showNight(test::WorkedExampleImage(), {"showNightButton"}), csv_.string() + "\n");
  qunsetenv("DOVRA_VIEW_PROGRAM");
}

// The logger stops answering half-way (the cable is pulled): the user hears so at once, the
// program ends as after Cancel, and the chosen file is as it was.
TEST_F(GuiTest, CablePulledHalfWaySaysSoAndKeepsTheOldFile) {
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Bytes(65536, 0x61), 500));
  fake.SetHook([&fake](std::string_view entry, FT_DWORD) {
    if (entry == "FT_Read" && fake.ServerSent() >= 65536) {
      fake.SetStatus("FT_GetQueueStatus", FT_IO_ERROR);
    }
  });
  std::ofstream(csv_, std::ios::binary) << "old";
  user_.saveAs = csv_.string();
  RunProgram();
  ASSERT_EQ(user_.boxes.size(), 2u) << "the overwrite prompt, the message";
  const SeenBox& lost = user_.boxes[1];
  EXPECT_EQ(lost.text, "ロガーとの接続が 65536 / 131072 バイトの受信後に切れました。" +
                           csv_.string() + " は元のままです。");
  EXPECT_EQ(lost.title, kApplicationName);
  EXPECT_EQ(lost.icon, QMessageBox::Warning);
  EXPECT_EQ(lost.statusLine, "接続が切れました（65536 / 131072 バイト）");
  EXPECT_EQ(state_.cancelRequested, 1);
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), "old");
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
}

// The prompts belong to the Save-As window, which stays open and in its place behind them.
TEST_F(GuiTest, CreatePromptIsTheSaveAsDialogsOwnAndNoKeepsItOpen) {
  test::FakeD2xx fake;
  user_.saveAs = csv_.string();
  user_.refuseFirstPrompt = true;
  RunProgram();
  EXPECT_EQ(user_.dialogTitles.size(), 2u) << "the same Save-As dialog, answered twice";
  ASSERT_EQ(user_.boxes.size(), 1u);
  const SeenBox& prompt = user_.boxes[0];
  EXPECT_EQ(prompt.name, "saveAsPrompt");
  EXPECT_EQ(prompt.parent, "saveAsDialog");
  EXPECT_TRUE(prompt.parentVisible);
  EXPECT_EQ(prompt.title, kApplicationName);
  EXPECT_EQ(prompt.text, "DOVRA_memory.csv は存在しません。\n作成しますか？");
  EXPECT_EQ(user_.saveAsPlaces.size(), 2u);
  if (user_.saveAsPlaces.size() == 2) {
    EXPECT_EQ(user_.saveAsPlaces[0], user_.saveAsPlaces[1]);
  }
  EXPECT_EQ(fake.Calls("FT_Open"), 0u);
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(GuiTest, ExistingFileIsReplacedAfterTheOverwritePrompt) {
  test::FakeD2xx fake;
  const MemoryImage image = test::WorkedExampleImage();
  fake.ServeImage(Logger(Memory(image), 0));
  std::ofstream(csv_, std::ios::binary) << "old";
  user_.saveAs = csv_.string();
  RunProgram();
  ASSERT_EQ(user_.boxes.size(), 2u) << "the overwrite prompt, the confirmation";
  EXPECT_EQ(user_.boxes[0].text, "DOVRA_memory.csv は既に存在します。\n置き換えますか？");
  EXPECT_EQ(user_.boxes[0].parent, "saveAsDialog");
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
  EXPECT_EQ(state_.cancelRequested, 1);
  ASSERT_EQ(user_.boxes.size(), 2u) << "the overwrite prompt, the word that nothing changed";
  EXPECT_EQ(user_.boxes[1].text,
            "ダウンロードを中止しました。" + csv_.string() + " は元のままです。");
}

// A logger that falls silent is told beside the status line after 10 s; the dialog goes on
// waiting, and the status line keeps the last count.
TEST_F(GuiTest, SilentLoggerIsToldBesideTheStatusAndTheDialogWaits) {
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Bytes(5000, 0x61), 100));  // then it falls silent
  user_.saveAs = csv_.string();
  std::string hint;
  user_.cancelWhen = [this, &hint] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* line = window->findChild<QLabel*>("hintLine");
      if (line && line->isVisible()) hint = line->text().toStdString();
    }
    return !hint.empty();
  };
  const auto started = std::chrono::steady_clock::now();
  RunProgram();
  EXPECT_GE(std::chrono::steady_clock::now() - started, kSilenceHintAfter);
  EXPECT_EQ(hint, std::string(texts_.Get(TextId::kSilentLoggerHint)));
  EXPECT_EQ(user_.lastStatusLine, " Recieved Data  5000 Byte");
  EXPECT_EQ(state_.cancelRequested, 1) << "ended by the user's Cancel";
}

// A window manager may offer minimise whatever the hints say: the modal dialog comes back.
TEST_F(GuiTest, MinimisedDialogComesBackAtOnce) {
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Bytes(5000, 0x61), 100));  // then it falls silent
  user_.saveAs = csv_.string();
  user_.minimiseOnce = true;
  user_.cancelWhen = [this] { return user_.restoredAfterMinimise || user_.downloadLooks > 2000; };
  RunProgram();
  EXPECT_TRUE(user_.minimised);
  EXPECT_TRUE(user_.restoredAfterMinimise);
}

// A `kill` or a closed terminal while the download runs, or while the Save-As is open, ends the
// program as Cancel does: the chosen file as it was, nothing beside it.
struct StopSignalCase {
  const char* name;
  int signal;
  bool inSaveAs = false;  // the signal comes while the Save-As is open, before any download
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
    EXPECT_EQ(state_.cancelRequested, 1);
  }
}

// A FIFO that nobody reads, chosen as the file: the finished download waits for a reader, and a
// stop signal ends that wait too, so that the program ends and the port is free again.
TEST_F(GuiTest, StopSignalEndsTheWaitForAFifosReader) {
  const auto stop = QtStopSignals::Install();
  ASSERT_TRUE(stop);
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Memory(test::WorkedExampleImage()), 0));
  ASSERT_EQ(::mkfifo(csv_.c_str(), 0644), 0);
  user_.saveAs = csv_.string();
  user_.stopSignal = SIGTERM;
  user_.signalWhen = [this] { return user_.lastStatusLine == " Recieved Data  131072 Byte"; };
  RunProgram();
  EXPECT_TRUE(stop->Requested());
  EXPECT_TRUE(fs::is_fifo(csv_));
  EXPECT_EQ(FilesInDir(), 1u) << "only the FIFO";
}

INSTANTIATE_TEST_SUITE_P(Signals, GuiStopSignal,
                         testing::Values(StopSignalCase{"InterruptPartWay", SIGINT},
                                         StopSignalCase{"TerminatePartWay", SIGTERM},
                                         StopSignalCase{"HangUpPartWay", SIGHUP},
                                         StopSignalCase{.name = "TerminateInSaveAs",
                                                        .signal = SIGTERM,
                                                        .inSaveAs = true}),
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
  // The confirmation comes exactly when the file was written.
  EXPECT_EQ(user_.boxes.back().name == "savedConfirmation", csv != "old");
  EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";
}

// A port the user may not open: after the device message, in the user's language and over the
// download dialog, what the program found and what to do.
TEST_F(GuiTest, PortWithoutRightsIsExplainedAfterTheDeviceMessage) {
  test::FakeD2xx fake;
  fake.SetStatus("FT_Open", FT_DEVICE_NOT_OPENED);
  user_.saveAs = csv_.string();
  const PortRights port{
      .path = "/dev/ttyUSB0", .owner = "root", .group = "dialout", .mode = "0660"};
  advice_ = [this, port] { return PortRightsText(texts_, port, "70-dovra-reader.rules"); };
  RunProgram();
  ASSERT_EQ(user_.boxes.size(), 3u);
  EXPECT_EQ(user_.boxes[1].text, std::string(texts_.Get(TextId::kDeviceMessage)));
  const SeenBox& advice = user_.boxes[2];
  EXPECT_EQ(advice.text, advice_());
  for (const char* part : {"/dev/ttyUSB0", "所有者 root、グループ dialout、モード 0660",
                           "udev ルール 70-dovra-reader.rules がインストールされていません",
                           "sudo usermod -aG dialout", "ログアウト"}) {
    EXPECT_NE(advice.text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(advice.parent, "downloadDialog");
  EXPECT_TRUE(advice.parentVisible);
  EXPECT_EQ(advice.icon, QMessageBox::Warning);
  EXPECT_TRUE(advice.selectable) << "the command can be copied";
}

// The advice names what stands in the way: the rule, the group, the session, the port's mode.
struct RightsCase {
  const char* name;
  bool ruleInstalled = false;
  bool inGroup = false;
  bool groupInSession = false;
  const char* mode = "0660";
  std::vector<std::string> says;
  std::vector<std::string> saysNot;
  friend void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }
};

class PortRightsTest : public testing::TestWithParam<RightsCase> {};

TEST_P(PortRightsTest, NamesTheCause) {
  const RightsCase& c = GetParam();
  const PortRights port{.path = "/dev/ttyUSB0",
                        .owner = "root",
                        .group = "dialout",
                        .mode = c.mode,
                        .groupMayWrite = std::string(c.mode) == "0660",
                        .ruleInstalled = c.ruleInstalled,
                        .inGroup = c.inGroup,
                        .groupInSession = c.groupInSession};
  const std::string text = PortRightsText(Texts(Language::kEnglish), port, "70-dovra-reader.rules");
  EXPECT_EQ(text.rfind("The logger's port /dev/ttyUSB0 is there, but this user may not open it "
                       "(owner root, group dialout, mode " +
                           std::string(c.mode) + ").",
                       0),
            0u)
      << text;
  for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << part;
  for (const std::string& part : c.saysNot) EXPECT_EQ(text.find(part), std::string::npos) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PortRightsTest,
    testing::Values(RightsCase{.name = "RuleMissing",
                               .says = {"udev rule 70-dovra-reader.rules is not installed",
                                        "sudo usermod -aG dialout"},
                               .saysNot = {"is installed:"}},
                    RightsCase{.name = "RuleInstalled",
                               .ruleInstalled = true,
                               .says = {"udev rule 70-dovra-reader.rules is installed",
                                        "Plug the cable in again", "sudo usermod -aG dialout"},
                               .saysNot = {"not installed"}},
                    RightsCase{
                        .name = "InGroupSinceThisSession",
                        .ruleInstalled = true,
                        .inGroup = true,
                        .says = {"This user is in the group dialout", "log out and in again"},
                        .saysNot = {"usermod", "udev rule"}},
                    RightsCase{.name = "InGroupButModeShutsItOut",
                               .ruleInstalled = true,
                               .inGroup = true,
                               .groupInSession = true,
                               .mode = "0600",
                               .says = {"the port's mode 0600 does not let the group write to it"},
                               .saysNot = {"usermod"}}),
    test::CaseName());

// The chosen file cannot be written once the whole memory is read (here the file-size limit,
// as a full disk does): the memory is not thrown away. The user hears why, the nights are in
// the history already, and the Save-As comes back; the memory goes into the file chosen there,
// or is dropped by Cancel there.
class GuiKeepDownload : public GuiTest, public testing::WithParamInterface<bool> {};

TEST_P(GuiKeepDownload, OffersSaveAsAgainWithTheMemoryKept) {
  const bool saveElsewhere = GetParam();
  test::FakeD2xx fake;
  const MemoryImage image = test::WorkedExampleImage();
  fake.ServeImage(Logger(Memory(image), 0));
  const fs::path elsewhere = dir_ / "elsewhere.csv";
  user_.saveAs = csv_.string();
  user_.laterSaveAs = {saveElsewhere ? std::optional<std::string>(elsewhere.string())
                                     : std::nullopt};
  // The limit holds until the worker's message is seen.
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = unlimited;
  small.rlim_cur = 16;
  const bool limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  user_.seeing = [&](const SeenBox& box) {
    if (box.name != "saveAsPrompt") ::setrlimit(RLIMIT_FSIZE, &unlimited);
  };
  RunProgram();
  ::setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, oldSignal);
  ASSERT_TRUE(limited);

  const std::vector<std::string> names = Names(user_.boxes);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[1].rfind("CSV ファイルを書き込めなかったため", 0), 0u) << names[1];
  EXPECT_EQ(names[1].find("CSV file"), std::string::npos) << "no English sentence in it";
  EXPECT_EQ(names[2],
            "読み取ったメモリーは失われていません。次のウィンドウで保存先のファイルを"
            "選び直してください（そこでキャンセルすると、読み取ったメモリーを破棄します"
            "）。2 件の新しい記録（いずれも夜ではありません）を記録に保存しました");
  EXPECT_EQ(user_.saveAsFolders.size(), 2u) << "the Save-As came back";
  EXPECT_EQ(Store::Open(store_)->List()->size(), 2u) << "the nights are kept meanwhile";
  EXPECT_FALSE(fs::exists(csv_));
  if (saveElsewhere) {
    EXPECT_EQ(test::ReadFileBytes(elsewhere.string()), FormatCsv(image));
    EXPECT_EQ(names.back(), "savedConfirmation");
    EXPECT_NE(user_.boxes.back().text.find(elsewhere.string()), std::string::npos);
  } else {
    EXPECT_EQ(names.back(), "読み取ったメモリーを破棄しました。");
    EXPECT_EQ(FilesInDir(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, GuiKeepDownload, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& choice) {
                           return std::string(choice.param ? "SavedElsewhere" : "Dropped");
                         });

// Each Save-As starts in the folder chosen last time, with the file name the viewer claims.
TEST_F(GuiTest, SaveAsStartsInTheLastFolderUsed) {
  const fs::path other = dir_ / "nights";
  fs::create_directories(other);
  for (const fs::path& file : {other / "DOVRA_memory.csv", csv_}) {
    test::FakeD2xx fake;
    fake.SetStatus("FT_Open", FT_DEVICE_NOT_FOUND);
    user_.saveAs = file.string();
    RunProgram();
  }
  ASSERT_EQ(user_.saveAsFolders.size(), 2u);
  EXPECT_EQ(user_.saveAsFolders[1], other.string());
}

// Every window and dialog of the path opens within the screen, and its smallest size fits a
// 1024x768 screen; ctest runs it again on such a screen, on 1366x768 and at 2x.
TEST_F(GuiTest, EveryWindowOfThePathFitsTheScreen) {
  test::FakeD2xx fake;
  fake.ServeImage(Logger(Memory(test::WorkedExampleImage()), 500));
  const fs::path oscar = dir_ / "oscar";
  fs::create_directories(oscar);
  user_.saveAs = csv_.string();
  user_.oscarFolder = oscar.string();
  user_.presses = {"saveForOscarButton", "menu:aboutAction", "undoHistoryButton"};
  RunProgram();
  std::set<std::string> seen;
  for (const SeenWindow& window : user_.windows) {
    seen.insert(window.name.empty() ? window.title : window.name);
    SCOPED_TRACE(window.name + " \"" + window.title + "\"");
    EXPECT_TRUE(window.screen.contains(window.frame))
        << window.frame.x() << "," << window.frame.y() << " " << window.frame.width() << "x"
        << window.frame.height() << " on " << window.screen.width() << "x"
        << window.screen.height();
    EXPECT_LE(window.minimum.width(), 1024 * kScreenSharePercent / 100);
    EXPECT_LE(window.minimum.height(), 768 * kScreenSharePercent / 100);
    EXPECT_EQ(window.title.find('&'), std::string::npos) << "no access key in a title";
  }
  for (const char* name : {"saveAsDialog", "saveAsPrompt", "downloadDialog", "savedConfirmation",
                           "oscarFolderDialog", "oscarSaved"}) {
    EXPECT_TRUE(seen.count(name)) << name;
  }
  EXPECT_EQ(std::count_if(
                user_.windows.begin(), user_.windows.end(),
                [](const SeenWindow& w) { return w.title.find("について") != std::string::npos; }),
            1)
      << "Help > About";
}

// The status line and the hint line draw their longest texts whole, in both languages.
TEST(DownloadDialogTextsTest, StatusAndHintAreDrawnWhole) {
  for (const Language language : {Language::kJapanese, Language::kEnglish}) {
    const Texts texts(language);
    TransferState state;
    MessageRelay relay([](const std::string&) {});
    WorkerThread worker;
    QtDownloadDialog dialog(
        state, relay, worker, [] {}, texts);
    const std::string statuses[] = {texts.Format(TextId::kLinkLostStatus, {"131072"}),
                                    std::string(texts.Get(TextId::kWaitingForQuietStatus)),
                                    " Recieved Data  131072 Byte"};
    for (const std::string& status : statuses) {
      dialog.SetStatusText(status);
      dialog.SetHintText(std::string(texts.Get(TextId::kSilentLoggerHint)));
      for (const char* name : {"statusLine", "hintLine"}) {
        const auto* label = dialog.findChild<QLabel*>(name);
        const QRect room = label->contentsRect();
        const QRect needed = label->fontMetrics().boundingRect(
            room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label->text());
        EXPECT_LE(needed.width(), room.width()) << label->text().toStdString();
        EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
        EXPECT_TRUE(dialog.rect().contains(label->geometry())) << name;
      }
    }
  }
}

// A path too long for the box's line wraps after its folders' separators, never inside a name
// and not after its leading slash.
TEST(PathBreaksTest, LongPathWrapsAtItsFoldersOnly) {
  const QString path = QStringLiteral(
      "/home/someone/Documents/oximetry-nights-2024/patient-recordings/DOVRA_memory.csv");
  const QString text = WithPathBreaks(QStringLiteral("The logger's memory was saved to ") + path);
  QTextLayout layout(text, QApplication::font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);  // as a word-wrapped label
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<QString> lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(QFontMetricsF(QApplication::font()).horizontalAdvance(path) / 3);
    lines.push_back(
        text.mid(line.textStart(), line.textLength()).remove(QChar(0x200B)).remove(QChar(0x2060)));
  }
  layout.endLayout();
  ASSERT_GE(lines.size(), 3u);
  std::string shown;
  for (const QString& line : lines) shown += line.toStdString() + "|";
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].endsWith(QLatin1Char('/')) || lines[i].endsWith(QLatin1Char(' ')))
        << shown;
    EXPECT_NE(lines[i].trimmed(), QStringLiteral("The logger's memory was saved to /"));
  }
}

TEST_F(GuiTest, NoDeviceShowsTheDeviceMessageOnceAndEnds) {
  test::FakeD2xx fake;
  fake.SetStatus("FT_Open", FT_DEVICE_NOT_FOUND);
  user_.saveAs = csv_.string();
  RunProgram();
  ASSERT_EQ(user_.boxes.size(), 3u) << "the create prompt, the device message, what to check";
  EXPECT_EQ(user_.boxes[1].text, std::string(texts_.Get(TextId::kDeviceMessage)));
  EXPECT_EQ(user_.boxes[1].title, kApplicationName);
  EXPECT_EQ(user_.boxes[1].icon, QMessageBox::Warning);
  EXPECT_EQ(user_.boxes[2].text, std::string(texts_.Get(TextId::kNoCableAdvice)));
  for (const char* step : {"ケーブルの両端", "ロガーの電源", "ランプ", "もう一度起動"}) {
    EXPECT_NE(user_.boxes[2].text.find(step), std::string::npos) << step;
  }
  EXPECT_FALSE(fs::exists(csv_));
}

// Registered with an empty library path: the driver library cannot be found.
TEST_F(GuiTest, NoLibraryShowsTheWorkersMessagesWhileTheDialogWaits) {
  user_.saveAs = csv_.string();
  RunProgram();
  std::vector<std::string> texts;
  for (const SeenBox& box : user_.boxes) texts.push_back(box.text);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[1], "Error: Can't Load ft8u245.dll");
  EXPECT_EQ(texts[2], "FT_Close is not valid!");
  EXPECT_EQ(texts[3], std::string(texts_.Get(TextId::kDeviceMessage)));
  EXPECT_EQ(user_.boxes[1].title, kApplicationName);
  EXPECT_FALSE(fs::exists(csv_));
}

// Registered with our own driver library: the real program against the simulated logger.
TEST_F(GuiTest, SimulatorWholeDownloadWritesTheExactCsv) {
  const fs::path link = dir_ / "port";
  // The cable holds the whole memory: a reader held up by a busy machine loses nothing, so
  // the run cannot wait for ever for bytes that were dropped.
  auto started =
      test::ChildProcess::Start({DOVRA_SIM_PATH, "--generate", "5", "--baud", "1000000", "--buffer",
                                 "131072", "--link", link.string(), "--timeout", "120"});
  ASSERT_THAT(started, IsOk());
  const auto sim = std::move(started).value();
  ASSERT_TRUE(sim->ReadLine(std::chrono::seconds(30))) << sim->ErrorText();
  ::setenv("DOVRA_D2XX_PORTS", link.c_str(), 1);
  user_.saveAs = csv_.string();
  // The program waits for the logger as long as it takes; should bytes go missing anyway, the
  // user gives up after a generous while (the run takes about a second), and the test says so.
  constexpr auto kPatience = std::chrono::seconds(90);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool gaveUp = false;
  user_.cancelWhen = [&] { return gaveUp = std::chrono::steady_clock::now() >= deadline; };
  RunProgram();
  ASSERT_FALSE(gaveUp) << "the download did not end within " << kPatience.count()
                       << " s; the status line said \"" << user_.lastStatusLine << "\"";
  EXPECT_EQ(test::ReadFileBytes(csv_.string()), FormatCsv(GenerateLoggerImage(5)));
  EXPECT_EQ(user_.boxes.size(), 2u) << "the prompt to create the new file, the confirmation";
  EXPECT_EQ(user_.lastStatusLine.rfind(" Recieved Data  ", 0), 0u) << user_.lastStatusLine;
  EXPECT_EQ(sim->Stop(), 0) << sim->ErrorText();
}

// DOVRA_LANG chooses the language of every text: the program's own table and Qt's buttons.
struct LanguageCase {
  const char* name;
  const char* dovraLang;
  Language language;
  std::string createPrompt;
  std::vector<std::string> promptButtons;
  std::string cancelButton;
  std::string deviceMessage;
  std::string noCable;
  std::string filters;  // the Save-As dialog's, as they are shown
  friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }
};

class GuiLanguageTest : public GuiTest, public testing::WithParamInterface<LanguageCase> {
 protected:
  void TearDown() override { ::unsetenv(kLanguageVariable); }
};

TEST_P(GuiLanguageTest, TextsFollowTheChosenLanguage) {
  const LanguageCase& c = GetParam();
  ::setenv(kLanguageVariable, c.dovraLang, 1);
  texts_ = Texts(ChooseQtLanguage("gui_tests"));
  ASSERT_EQ(texts_.language(), c.language);
  QTranslator translator;  // uninstalls itself when it goes
  InstallQtTranslations(*qApp, translator, texts_.language());
  test::FakeD2xx fake;
  fake.SetStatus("FT_Open", FT_DEVICE_NOT_FOUND);
  user_.saveAs = csv_.string();
  RunProgram();
  ASSERT_EQ(user_.boxes.size(), 3u);
  EXPECT_EQ(user_.boxes[0].text, c.createPrompt);
  EXPECT_EQ(user_.boxes[0].buttons, c.promptButtons);
  EXPECT_EQ(user_.boxes[1].cancelText, c.cancelButton);
  EXPECT_EQ(user_.boxes[1].text, c.deviceMessage);
  EXPECT_EQ(user_.boxes[2].text, c.noCable);
  EXPECT_EQ(user_.saveAsFilters.front(), c.filters);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, GuiLanguageTest,
    testing::Values(
        LanguageCase{"Japanese",
                     "ja",
                     Language::kJapanese,
                     "DOVRA_memory.csv は存在しません。\n作成しますか？",
                     {"いいえ(&N)", "はい(&Y)"},
                     "キャンセル",
                     "ケーブルの接続，もしくはドライバーの設定を確認してください",
                     std::string(Texts(Language::kJapanese).Get(TextId::kNoCableAdvice)),
                     "CSV ファイル (*.csv)|すべてのファイル (*)"},
        LanguageCase{"English",
                     "en",
                     Language::kEnglish,
                     "DOVRA_memory.csv does not exist.\nDo you want to create it?",
                     {"&No", "&Yes"},
                     "Cancel",
                     "Please check the cable connection or the driver settings.",
                     std::string(Texts(Language::kEnglish).Get(TextId::kNoCableAdvice)),
                     "CSV File (*.csv)|All FIles (*)"}),
    test::CaseName());

}  // namespace
}  // namespace dovra

#include "gui_test.moc"

int main(int argc, char** argv) {
  // No screen needed; a test run under Xvfb may choose xcb instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The settings (the last folder, window places) are this run's own: a fresh folder, gone after.
  const dovra::test::ScratchDir config("dovra_gui_config");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
  QApplication app(argc, argv);
  QApplication::setApplicationName(dovra::kApplicationName);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
