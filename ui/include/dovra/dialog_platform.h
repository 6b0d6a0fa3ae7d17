// SPDX-License-Identifier: MIT
// The platform operations the download dialog is written on. Qt implements them on Linux and
// plain Win32 on Windows; tests use a fake whose clock and timer ticks they drive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace dovra {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class DialogPlatform {
 public:
  virtual ~DialogPlatform() = default;

  // Progress bar messages (control 1018).
  virtual void SetProgressRange(int low, int high) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // Status line (control 1000).
  virtual void SetStatusText(const std::string& text) = 0;
  // A line of its own under the status line, for a hint the status line's rules leave no room
  // for; an empty text hides it.
  virtual void SetHintText(const std::string& text) = 0;
  // Repaint at once, refresh the bound controls and invalidate the client area.
  virtual void Redraw() = 0;

  // Starts `entry` on a new thread; false when no thread could be started.
  virtual bool StartWorkerThread(std::function<void()> entry) = 0;
  // Returns the timer's identifier, or 0 when the timer could not be started.
  virtual std::uint32_t StartTimer(std::uint32_t id, std::uint32_t periodMs) = 0;
  virtual void StopTimer(std::uint32_t id) = 0;

  // The dialog's own message box: stop-sign icon, OK button, given caption. Modal.
  virtual void ShowDialogMessage(const std::string& text, const std::string& caption) = 0;
  // The application's message box: exclamation icon, OK button, the application's name as
  // caption. Modal; the refresh timer keeps ticking while it is open.
  virtual void ShowAppMessage(const std::string& text) = 0;

  // Queues a close request that is handled once the dialog's message processing runs.
  virtual void PostClose() = 0;
  // Ends the dialog with `result` once control is back in the dialog's modal loop.
  virtual void EndDialog(int result) = 0;

  // Blocks the user-interface thread; it serves only the worker's message requests meanwhile.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // The clock by which the dialog sees how long the logger has been silent.
  virtual std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace dovra
