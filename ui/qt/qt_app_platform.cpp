// Start-up's platform on Qt: the Save-As dialog with its prompts, the application's message
// box, and the wait for the worker at the end.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "dovra/qt_platform.h"
#include "qt_download_dialog.h"
#include "qt_text.h"

namespace dovra {
namespace {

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

bool ConfirmCreate(QWidget* parent, const QString& path) {
  const QString text = QFileDialog::tr("%1 does not exist.\nDo you want to create it?")
                           .arg(QFileInfo(path).fileName());
  return QMessageBox::question(parent, kApplicationName, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace

void ShowQtAppMessage(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, kApplicationName, FromUtf8(text), QMessageBox::Ok,
                  QApplication::activeModalWidget());
  box.exec();
}

QtAppPlatform::QtAppPlatform() : relay_(ShowQtAppMessage) {
  relay_.SetWake([this] {
    QMetaObject::invokeMethod(
        qApp, [this] { relay_.ServePending(); }, Qt::QueuedConnection);
  });
}

QtAppPlatform::~QtAppPlatform() {
  WaitForWorker();
}

std::optional<std::string> QtAppPlatform::RunSaveAs(const SaveAsOptions& options) {
  QFileDialog dialog(nullptr);
  dialog.setObjectName("saveAsDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(FromUtf8(options.defaultExtension).remove(0, 1));  // without its '.'
  dialog.setNameFilters(NameFilters(options.filter));
  dialog.selectFile(FromUtf8(options.initialName));
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    if (QFileInfo::exists(path) || ConfirmCreate(&dialog, path)) {
      const QByteArray bytes = QFile::encodeName(path);
      return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
  }
}

std::unique_ptr<ModalDialog> QtAppPlatform::CreateDownloadDialog(TransferState& state,
                                                                 std::function<void()> worker) {
  return std::make_unique<QtDownloadDialog>(state, relay_, worker_, std::move(worker));
}

void QtAppPlatform::ShowAppMessage(const std::string& text) {
  ShowQtAppMessage(text);
}

void QtAppPlatform::WaitForWorker() {
  relay_.ServeUntil([this] { return worker_.Finished(); });
  worker_.Join();
}

}  // namespace dovra
