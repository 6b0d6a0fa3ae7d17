// SPDX-License-Identifier: MIT
// The download dialog's window on Win32: template 131 made modeless and run in a modal loop of
// our own, and the platform operations the dialog's behaviour is written on.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>

#include "dovra/download_dialog.h"
#include "dovra/message_relay.h"
#include "dovra/texts.h"
#include "dovra/worker_thread.h"

namespace dovra {

// The dialog's own hint line under the status line (not in the template).
inline constexpr int kHintLineId = 1019;

// Lays template 131 out as the dialog shows it: the status line widened up to the Cancel
// button, the two-line hint line under it (kHintLineId, hidden and empty), the dialog grown to
// hold it.
void LayOutDownloadDialog(HINSTANCE instance, HWND dialog);

// The private message that tells the download dialog's window to serve the worker's messages.
inline constexpr UINT kServeRelayMessage = WM_APP + 1;

// Where a queued worker message is announced: the download dialog's window while it exists.
class RelayWake {
 public:
  void SetWindow(HWND window) { window_ = window; }
  // Any thread.
  void Post() {
    if (const HWND window = window_.load()) PostMessageA(window, kServeRelayMessage, 0, 0);
  }

 private:
  std::atomic<HWND> window_{nullptr};
};

class Win32DownloadDialog : public DialogPlatform, public ModalDialog {
 public:
  Win32DownloadDialog(HINSTANCE instance, RelayWake& wake, TransferState& state,
                      MessageRelay& relay, WorkerThread& worker, std::function<void()> workerEntry,
                      Texts texts);
  Win32DownloadDialog(const Win32DownloadDialog&) = delete;
  Win32DownloadDialog& operator=(const Win32DownloadDialog&) = delete;

  // Creates the window (which runs OnInitDialog), shows it once no message is waiting, runs the
  // modal loop until the dialog has ended, then destroys the window (which runs OnDestroy).
  int DoModal() override;
  HWND Handle() const { return window_; }

  // DialogPlatform
  void SetProgressRange(int low, int high) override;
  void SetProgressPosition(int position) override;
  void SetStatusText(const std::string& text) override;
  void SetHintText(const std::string& text) override;
  void Redraw() override;
  bool StartWorkerThread(std::function<void()> entry) override;
  std::uint32_t StartTimer(std::uint32_t id, std::uint32_t periodMs) override;
  void StopTimer(std::uint32_t id) override;
  void ShowDialogMessage(const std::string& text, const std::string& caption) override;
  void ShowAppMessage(const std::string& text) override;
  void PostClose() override;
  void EndDialog(int result) override;
  void Sleep(std::uint32_t milliseconds) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void ShowCentred();
  void RunModalLoop();

  HINSTANCE instance_;
  RelayWake& wake_;
  Texts texts_;
  TARN_EEPROMreadDlg logic_;
  MessageRelay& relay_;
  WorkerThread& worker_;
  HWND window_ = nullptr;
  bool shown_ = false;
  bool ended_ = false;  // EndDialog was called; the loop ends once control is back in it
  int result_ = 0;
};

}  // namespace dovra
