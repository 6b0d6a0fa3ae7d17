// SPDX-License-Identifier: MIT
// Start-up's platform on Qt: the Save-As dialog with its prompts, the application's message
// box, the confirmation of a written file, and the wait for the worker at the end.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <optional>

#include "dovra/qt_download_dialog.h"
#include "dovra/qt_platform.h"
#include "dovra/qt_text.h"
#include "dovra/replacing_file.h"
#include "download_history.h"

namespace dovra {
namespace {

// The night viewer beside this program (bin/ holds both, built or installed), or none where it
// is not there; DOVRA_VIEW_PROGRAM names another one.
QString ViewerProgram() {
  QString path = qEnvironmentVariable("DOVRA_VIEW_PROGRAM");
  if (path.isEmpty()) path = QDir(QCoreApplication::applicationDirPath()).filePath("dovra-view");
  return QFileInfo(path).isExecutable() ? path : QString();
}

// "CSV File (*.csv)|*.csv|All FIles|*.*|" as Qt's name filters; "*.*" means every file.
QStringList NameFilters(const std::string& filter) {
  QStringList parts = FromUtf8(filter).split('|', Qt::SkipEmptyParts);
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString pattern = parts[i + 1] == "*.*" ? QString("*") : parts[i + 1];
    filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + pattern + ")");
  }
  return filters;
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
  dialog.setNameFilters(NameFilters(options.filter));
  dialog.selectFile(FromUtf8(options.initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QByteArray bytes = QFile::encodeName(dialog.selectedFiles().constFirst());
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

enum class SavedChoice { kClose, kOpenFolder, kShowNight, kSaveForOscar, kUndo };

// The confirmation, made afresh each time it is shown; "Show the Night" only with a viewer,
// Undo only while the history holds what this download brought.
SavedChoice AskAfterSaving(const Texts& texts, const std::string& text, bool warning,
                           bool withViewer, bool withUndo) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, kApplicationName,
                  WithPathBreaks(FromUtf8(text)), QMessageBox::Close, nullptr);
  box.setObjectName("savedConfirmation");
  QPushButton* undo = nullptr;
  if (withUndo) {
    undo = box.addButton(FromUtf8(texts.Get(TextId::kUndoButton)), QMessageBox::ResetRole);
    undo->setObjectName("undoHistoryButton");
  }
  QPushButton* open =
      box.addButton(FromUtf8(texts.Get(TextId::kOpenFolderButton)), QMessageBox::ActionRole);
  open->setObjectName("openFolderButton");
  QPushButton* night = nullptr;
  if (withViewer) {
    night = box.addButton(FromUtf8(texts.Get(TextId::kShowNightButton)), QMessageBox::ActionRole);
    night->setObjectName("showNightButton");
  }
  QPushButton* oscar =
      box.addButton(FromUtf8(texts.Get(TextId::kSaveForOscarButton)), QMessageBox::ActionRole);
  oscar->setObjectName("saveForOscarButton");
  box.button(QMessageBox::Close)->setText(FromUtf8(texts.Get(TextId::kCloseButton)));
  box.setDefaultButton(QMessageBox::Close);
  box.exec();
  if (undo && box.clickedButton() == undo) return SavedChoice::kUndo;
  if (box.clickedButton() == open) return SavedChoice::kOpenFolder;
  if (night && box.clickedButton() == night) return SavedChoice::kShowNight;
  if (box.clickedButton() == oscar) return SavedChoice::kSaveForOscar;
  return SavedChoice::kClose;
}

}  // namespace

void QtAppPlatform::ShowSaved(const std::string& text, const std::string& nativePath,
                              const OscarSaver& saveForOscar) {
  // The viewer on the file just written, where it is installed beside this program.
  const QString viewer = ViewerProgram();
  const QString file = QFile::decodeName(QByteArray::fromStdString(nativePath));
  const KeptNights kept = KeepInHistory(texts_, PathFromNativeBytes(nativePath));
  const std::string shown = kept.line.empty() ? text : text + "\n\n" + kept.line;
  // An action that fails says so and brings the confirmation back, which still tells where the
  // file is.
  for (;;) {
    switch (AskAfterSaving(texts_, shown, kept.warning, !viewer.isEmpty(), kept.importId != 0)) {
      case SavedChoice::kUndo:
        if (const std::string failed = UndoKeptNights(kept); !failed.empty()) {
          ShowQtAppMessage(failed);
        }
        return;
      case SavedChoice::kOpenFolder: {
        const QString folder = QFileInfo(file).absolutePath();
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
        ShowQtAppMessage(texts_.Format(TextId::kOpenFolderFailed,
                                       {QDir::toNativeSeparators(folder).toStdString()}));
        break;
      }
      case SavedChoice::kSaveForOscar:
        if (const auto folder = ChooseOscarFolder(texts_, QFileInfo(file).absolutePath())) {
          QMessageBox done(QMessageBox::Information, kApplicationName,
                           FromUtf8(saveForOscar(*folder)), QMessageBox::Ok, nullptr);
          done.setObjectName("oscarSaved");
          done.exec();
        }
        return;
      case SavedChoice::kShowNight: {
        // The history with the download's newest night chosen; the file itself where the
        // history did not take it.
        const QStringList arguments =
            kept.newestNight
                ? QStringList{QStringLiteral("--store"),
                              QString::fromStdU16String(kept.store.u16string()),
                              QStringLiteral("--night"), QString::number(*kept.newestNight)}
                : QStringList{QFileInfo(file).absoluteFilePath()};
        if (QProcess::startDetached(viewer, arguments)) return;
        ShowQtAppMessage(texts_.Format(TextId::kViewerNotStarted, {viewer.toStdString()}));
        break;
      }
      case SavedChoice::kClose:
        return;
    }
  }
}

void QtAppPlatform::WaitForWorker() {
  relay_.ServeUntil([this] { return worker_.Finished(); });
  worker_.Join();
}

}  // namespace dovra
