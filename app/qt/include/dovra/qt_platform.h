// SPDX-License-Identifier: MIT
// Start-up's platform on Qt 6 Widgets: the Save-As choice with its prompts, the download dialog
// of template 131, the message boxes and the confirmation of a written file.
#pragma once

#include <QObject>
#include <memory>

#include "dovra/logger_app.h"
#include "dovra/message_relay.h"
#include "dovra/texts.h"
#include "dovra/worker_thread.h"

namespace dovra {

// What this system can tell about a missing device: a port the user may not open.
DeviceAdvice PortRightsAdvice(Texts texts);

class QtAppPlatform : public AppPlatform {
 public:
  // Call on the GUI thread once a QApplication exists. Routes the driver's messages from the
  // worker thread to the GUI thread.
  // A missing device is explained by `deviceAdvice` after the device message.
  explicit QtAppPlatform(Texts texts, DeviceAdvice deviceAdvice);
  explicit QtAppPlatform(Texts texts) : QtAppPlatform(texts, PortRightsAdvice(texts)) {}
  ~QtAppPlatform() override;

  std::optional<std::string> RunSaveAs(const SaveAsOptions& options) override;
  std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& state,
                                                    std::function<void()> worker) override;
  // Qt's message boxes take the active modal window as their owner (ShowQtAppMessage).
  void SetMainWindow(ModalDialog* /*dialog*/) override {}
  void ShowAppMessage(const std::string& text) override;
  void ShowSaved(const std::string& text, const std::string& nativePath,
                 const OscarSaver& saveForOscar) override;
  void WaitForWorker() override;
  // Qt's usual question, over the window in front, No by default.
  bool MayReplace(const std::vector<std::filesystem::path>& existing) override;
  // Into the user's history, as a finished download's nights go.
  std::string KeepUnsavedInHistory(const MemoryImage& image) override;

  MessageRelay& Relay() { return relay_; }

 private:
  Texts texts_;
  DeviceAdvice deviceAdvice_;
  MessageRelay relay_;
  WorkerThread worker_;
  // The context of the relay's queued wake-ups: they die with it, so none runs on a platform
  // that is gone. Declared after the relay, so it goes first.
  QObject wakeContext_;
};

// The application's message box: exclamation icon, OK, "DOVRA Reader" as caption.
void ShowQtAppMessage(const std::string& text);

}  // namespace dovra
