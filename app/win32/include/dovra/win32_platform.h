// DOVRA Reader's dialogs on plain Win32: the Save-As common dialog, the download dialog of
// template 131 and the message boxes, on the platform interfaces that start-up and the dialog
// use. The Win32 calls are the ANSI ones, except that the dialog is made from its template with
// the wide call, which keeps its Japanese texts on every system; see win32_text.h for how texts
// cross.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <memory>

#include "dovra/logger_app.h"
#include "dovra/message_relay.h"
#include "dovra/worker_thread.h"

namespace dovra {

class Win32DownloadDialog;

class Win32AppPlatform : public AppPlatform {
 public:
  // Call on the user-interface thread, once the common controls are initialised. `instance`
  // holds the resources (template 131).
  explicit Win32AppPlatform(HINSTANCE instance);
  ~Win32AppPlatform() override;

  std::optional<std::string> RunSaveAs(const SaveAsOptions& options) override;
  std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& state) override;
  void SetMainWindow(ModalDialog* dialog) override;
  // The application's message box, owned by the main window when there is one.
  void ShowAppMessage(const std::string& text) override;
  void WaitForWorker() override;

  // Routes the worker's messages to the user-interface thread (see main()).
  MessageRelay& Relay() { return relay_; }

  // The window that a queued worker message wakes; the download dialog sets it while its window
  // exists.
  void SetWakeWindow(HWND window) { wakeWindow_ = window; }

 private:
  HINSTANCE instance_;
  MessageRelay relay_;
  WorkerThread worker_;
  Win32DownloadDialog* mainWindow_ = nullptr;
  std::atomic<HWND> wakeWindow_{nullptr};
};

// The private message that tells the download dialog's window to serve the worker's messages.
inline constexpr UINT kServeRelayMessage = WM_APP + 1;

}  // namespace dovra
