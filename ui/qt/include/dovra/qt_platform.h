// DOVRA Reader's dialogs on Qt 6 Widgets: the Save-As choice, the download dialog of template
// 131 and the message boxes, on the platform interfaces that start-up and the dialog use.
#pragma once

#include <memory>

#include "dovra/logger_app.h"
#include "dovra/message_relay.h"
#include "dovra/worker_thread.h"

namespace dovra {

class QtAppPlatform : public AppPlatform {
 public:
  // Call on the GUI thread once a QApplication exists. Routes the driver's messages from the
  // worker thread to the GUI thread.
  QtAppPlatform();
  ~QtAppPlatform() override;

  std::optional<std::string> RunSaveAs(const SaveAsOptions& options) override;
  std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& state,
                                                    std::function<void()> worker) override;
  void SetMainWindow(ModalDialog* dialog) override { mainWindow_ = dialog; }
  void ShowAppMessage(const std::string& text) override;
  void WaitForWorker() override;

  MessageRelay& Relay() { return relay_; }

 private:
  MessageRelay relay_;
  WorkerThread worker_;
  ModalDialog* mainWindow_ = nullptr;
};

// The application's message box: exclamation icon, OK, "DOVRA Reader" as caption.
void ShowQtAppMessage(const std::string& text);

}  // namespace dovra
