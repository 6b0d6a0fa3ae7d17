// SPDX-License-Identifier: MIT
// Start-up's platform on Qt: the Save-As dialog with its prompts, the application's message
// box, the confirmation of a written file, and the wait for the worker at the end.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

#include <filesystem>
#include <optional>

#include "dovra/download_history.h"
#include "dovra/qt_download_dialog.h"
#include "dovra/qt_folder_opener.h"
#include "dovra/qt_help.h"
#include "dovra/qt_history_setting.h"
#include "dovra/qt_platform.h"
#include "dovra/qt_text.h"
#include "dovra/qt_window_place.h"
#include "dovra/replacing_file.h"
#include "dovra/store.h"
#include "dovra/store_location.h"
#include "dovra/version.h"
#include "saved_confirmation.h"

namespace dovra {
namespace {

// The night viewer beside this program (bin/ holds both, built or installed), or none where it
// is not there; DOVRA_VIEW_PROGRAM names another one.
QString ViewerProgram() {
  QString path = qEnvironmentVariable("DOVRA_VIEW_PROGRAM");
  if (path.isEmpty()) path = QDir(QCoreApplication::applicationDirPath()).filePath("dovra-view");
  return QFileInfo(path).isExecutable() ? path : QString();
}

constexpr const char* kSettingsProgram = "dovra-reader";
constexpr const char* kFolderKey = "saveAs/folder";

// The filter's names in the user's language; a name the table does not know stays as it is.
QString FilterName(const Texts& texts, const QString& name) {
  if (name == QLatin1String("CSV File (*.csv)"))
    return FromUtf8(texts.Get(TextId::kSaveAsCsvFilter));
  if (name == QLatin1String("All FIles")) return FromUtf8(texts.Get(TextId::kSaveAsAllFilter));
  return name;
}

// "CSV File (*.csv)|*.csv|All FIles|*.*|" as Qt's name filters; "*.*" means every file.
QStringList NameFilters(const Texts& texts, const std::string& filter) {
  QStringList parts = FromUtf8(filter).split('|', Qt::SkipEmptyParts);
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString pattern = parts[i + 1] == "*.*" ? QString("*") : parts[i + 1];
    const QString name = FilterName(texts, parts[i]);
    filters << (name.contains('(') ? name : name + " (" + pattern + ")");
  }
  return filters;
}

QSettings ReaderSettings() {
  return QSettings(QStringLiteral("dovra"), QString::fromLatin1(kSettingsProgram));
}

// The Save-As dialog asks its two questions itself, while it is still open: the prompts are its
// children, in the program's language and under its name, and "No" leaves it where it was.
class SaveAsDialog : public QFileDialog {
 public:
  explicit SaveAsDialog(Texts texts) : QFileDialog(nullptr), texts_(texts) {
    // Qt's own dialog, whose texts follow the program's language as the prompts do.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  }

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && !QFileInfo(files.constFirst()).isDir()) {
      const QFileInfo file(files.constFirst());
      const TextId question = file.exists() ? TextId::kOverwritePrompt : TextId::kCreatePrompt;
      const QByteArray name = file.fileName().toUtf8();
      const std::string text = texts_.Format(
          question, {std::string_view(name.constData(), static_cast<std::size_t>(name.size()))});
      QMessageBox prompt(QMessageBox::Question, kApplicationName, FromUtf8(text),
                         QMessageBox::Yes | QMessageBox::No, this);
      prompt.setObjectName("saveAsPrompt");
      prompt.setDefaultButton(file.exists() ? QMessageBox::No : QMessageBox::Yes);
      if (prompt.exec() != QMessageBox::Yes) return;
    }
    QFileDialog::accept();
  }

 private:
  Texts texts_;
};

}  // namespace

void ShowQtAppMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, kApplicationName, WithPathBreaks(FromUtf8(text)),
                  QMessageBox::Ok, QApplication::activeModalWidget());
  // A folder or a command in it can be copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

QtAppPlatform::QtAppPlatform(Texts texts, DeviceAdvice deviceAdvice)
    : texts_(texts), deviceAdvice_(std::move(deviceAdvice)), relay_(ShowQtAppMessage) {
  relay_.SetWake([this] {
    QMetaObject::invokeMethod(
        &wakeContext_, [this] { relay_.ServePending(); }, Qt::QueuedConnection);
  });
}

QtAppPlatform::~QtAppPlatform() {
  WaitForWorker();
}

std::optional<std::string> QtAppPlatform::RunSaveAs(const SaveAsOptions& options) {
  SaveAsDialog dialog(texts_);
  dialog.setObjectName("saveAsDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(FromUtf8(options.defaultExtension).remove(0, 1));  // without its '.'
  dialog.setNameFilters(NameFilters(texts_, options.filter));
  // In the folder used last time, where it is still there; a path given starts in its own.
  const QString folder = ReaderSettings().value(QString::fromLatin1(kFolderKey)).toString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
  dialog.selectFile(FromUtf8(options.initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().constFirst();
  QSettings settings = ReaderSettings();
  settings.setValue(QString::fromLatin1(kFolderKey), QFileInfo(chosen).absolutePath());
  const QByteArray bytes = QFile::encodeName(chosen);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::unique_ptr<ModalDialog> QtAppPlatform::CreateDownloadDialog(TransferState& state,
                                                                 std::function<void()> worker) {
  return std::make_unique<QtDownloadDialog>(state, relay_, worker_, std::move(worker), texts_,
                                            deviceAdvice_);
}

void QtAppPlatform::ShowAppMessage(const std::string& text) {
  ShowQtAppMessage(text);
}

namespace {

// The folder for "Save for OSCAR", or none when the user cancelled.
std::optional<std::filesystem::path> ChooseOscarFolder(const Texts& texts, const QString& near) {
  QFileDialog dialog(nullptr, FromUtf8(texts.Get(TextId::kOscarFolderTitle)), near);
  dialog.setObjectName("oscarFolderDialog");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
}

// The history's folder (the data folder's, where the history is on a server), or empty where
// no history is known.
QString HistoryFolder() {
  Result<std::filesystem::path> store = StorePathFor(HistoryStoreSetting());
  if (store && KindOfStoreValue(PathText(*store)) == StoreKind::kServer) {
    store = DefaultStoreFile();
  }
  return store ? QString::fromStdU16String(store->parent_path().u16string()) : QString();
}

}  // namespace

bool QtAppPlatform::MayReplace(const std::vector<std::filesystem::path>& existing) {
  QStringList names;
  for (const std::filesystem::path& file : existing) {
    names << QString::fromStdU16String(file.filename().u16string());
  }
  const std::string question =
      texts_.Format(TextId::kOscarReplacePrompt, {names.join(QLatin1Char('\n')).toStdString()});
  QMessageBox box(QMessageBox::Question, kApplicationName, FromUtf8(question),
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeModalWidget());
  box.setObjectName("oscarReplacePrompt");
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::string QtAppPlatform::KeepUnsavedInHistory(const MemoryImage& image) {
  return KeepImageInHistory(texts_, HistoryStoreSetting(), image, "DOVRA_memory.csv").line;
}

void QtAppPlatform::ShowSaved(const std::string& text, const std::string& nativePath,
                              const OscarSaver& saveForOscar) {
  // The viewer on the file just written, where it is installed beside this program.
  const QString viewer = ViewerProgram();
  const QString file = QFile::decodeName(QByteArray::fromStdString(nativePath));
  const QString folder = QFileInfo(file).absolutePath();
  KeptNights kept = KeepInHistory(texts_, HistoryStoreSetting(), PathFromNativeBytes(nativePath));
  SavedConfirmation confirmation(texts_, FromUtf8(text), FromUtf8(kept.line), kept.warning);
  FolderOpener opener;

  // Each action does its job over the confirmation, which stays; what fails is said over it.
  QPushButton* undo = nullptr;
  if (kept.importId != 0) {
    undo = confirmation.AddAction(TextId::kUndoButton, "undoHistoryButton", [&] {
      if (const std::string failed = UndoKeptNights(kept); !failed.empty()) {
        return ShowQtAppMessage(failed);
      }
      confirmation.SetNote(FromUtf8(UndoneLine(texts_, kept)), false);
      kept.importId = 0;
      kept.newestNight.reset();  // the night is gone: Show the Night shows the file
      undo->setEnabled(false);
    });
  }
  confirmation.AddAction(TextId::kOpenFolderButton, "openFolderButton", [&] {
    confirmation.SetBusy(true);
    opener.Open(
        QFile::encodeName(folder).toStdString(), [&](std::optional<FolderOpener::Failure> failure) {
          confirmation.SetBusy(opener.Waiting());
          if (!failure) return;
          const std::string where = QDir::toNativeSeparators(folder).toStdString();
          ShowQtAppMessage(
              failure->opener.empty()
                  ? texts_.Format(TextId::kOpenFolderFailed, {where})
                  : texts_.Format(TextId::kOpenFolderOpenerFailed,
                                  {where, failure->opener, std::to_string(failure->status)}));
        });
  });
  if (!viewer.isEmpty()) {
    confirmation.AddAction(TextId::kShowNightButton, "showNightButton", [&] {
      // The history with the download's newest night chosen; the file itself where the
      // history does not hold it.
      const QStringList arguments =
          kept.newestNight
              ? QStringList{QStringLiteral("--store"),
                            QString::fromStdU16String(kept.store.u16string()),
                            QStringLiteral("--night"), QString::number(*kept.newestNight)}
              : QStringList{QFileInfo(file).absoluteFilePath()};
      if (!QProcess::startDetached(viewer, arguments)) {
        ShowQtAppMessage(texts_.Format(TextId::kViewerNotStarted, {viewer.toStdString()}));
      }
    });
  }
  confirmation.AddAction(TextId::kSaveForOscarButton, "saveForOscarButton", [&] {
    if (const auto chosen = ChooseOscarFolder(texts_, folder)) {
      const std::string said = saveForOscar(*chosen);
      if (said.empty()) return;  // the user kept the files that were there
      QMessageBox done(QMessageBox::Information, kApplicationName, WithPathBreaks(FromUtf8(said)),
                       QMessageBox::Ok, &confirmation);
      done.setObjectName("oscarSaved");
      done.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      done.exec();
    }
  });
  AddHelpEntries(*confirmation.HelpMenu(), texts_, HistoryFolder(),
                 {FromUtf8(texts_.Get(TextId::kAboutReader)),
                  FromUtf8(texts_.Format(TextId::kAboutReaderText, {DOVRA_VERSION}))
                      .toHtmlEscaped()
                      .replace(QLatin1Char('\n'), QStringLiteral("<br>"))},
                 [](const std::string& told) { ShowQtAppMessage(told); });
  confirmation.exec();
}

void QtAppPlatform::WaitForWorker() {
  relay_.ServeUntil([this] { return worker_.Finished(); });
  worker_.Join();
}

}  // namespace dovra
