// SPDX-License-Identifier: MIT
// The download dialog's behaviour: starts the worker, shows its progress every 15 ms, reports
// a failed start, a missing device or a lost link, and tells the worker to stop when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "dovra/dialog_platform.h"
#include "dovra/memory_image.h"
#include "dovra/texts.h"
#include "dovra/transfer_state.h"
#include "dovra/version.h"

namespace dovra {

inline constexpr int kDownloadDialogTemplate = 131;
inline constexpr int kStatusLineId = 1000;
inline constexpr int kProgressBarId = 1018;
inline constexpr std::uint32_t kRefreshTimerId = 155;
inline constexpr std::uint32_t kRefreshPeriodMs = 15;
inline constexpr std::uint32_t kReadyPollMs = 600;
inline constexpr std::uint32_t kStopPauseMs = 200;
inline constexpr int kProgressLow = 0;
inline constexpr int kProgressHigh = static_cast<int>(kImageSize);
// A logger silent this long is told beside the status line; the dialog goes on waiting. The
// same span after which the command line gives up.
inline constexpr std::chrono::seconds kSilenceHintAfter{10};

// Names, the same in every language; the dialog's other texts are in the table of texts.
inline constexpr const char* kDialogTitle = DOVRA_DIALOG_TITLE;
inline constexpr const char* kDialogMessageCaption = "TARN_Logger";

// The download dialog as start-up sees it: built, then run modally.
class ModalDialog {
 public:
  virtual ~ModalDialog() = default;
  virtual int DoModal() = 0;
};

// The progress bar as the dialog knows it: control 1018 once data exchange has bound it.
class ProgressBar {
 public:
  void Bind(DialogPlatform& platform) { platform_ = &platform; }
  void SetRange32(int low, int high) { platform_->SetProgressRange(low, high); }
  void SetPos(int position) { platform_->SetProgressPosition(position); }

 private:
  DialogPlatform* platform_ = nullptr;
};

// What the program can tell about a missing device beyond the device message (a port the user
// may not open, say), in the user's language; empty when it knows nothing more.
using DeviceAdvice = std::function<std::string()>;

class TARN_EEPROMreadDlg {
 public:
  TARN_EEPROMreadDlg(DialogPlatform& platform, TransferState& state, std::function<void()> worker,
                     Texts texts, DeviceAdvice deviceAdvice = {});

  void DoDataExchange();
  bool OnInitDialog();
  void OnTimer(std::uint32_t timerIdentifier);
  void OnClose();
  void OnDestroy();
  void StopTransfer();

  // The framework's defaults for the two commands.
  void OnCancel() { platform_.EndDialog(kIdCancel); }
  void OnOK();

 private:
  void ShowProgress(double received);
  // No byte can come any more: says so at once, while the dialog still shows the count, and
  // ends as Cancel does. The worker, seeing the cancel, ends as a lost link (kLinkLost), which
  // start-up reads after the join, so that it adds no word of its own.
  void ReportLinkLost(double received);
  // Shows or hides the hint that no byte has come for kSilenceHintAfter.
  void WatchForSilence(double received);

  // The first tick replaces the template's placeholder text at once: no count is negative.
  double lastShownCount = -1.0;
  std::uint32_t timerId = 0;
  ProgressBar progressBar;
  bool linkLostReported_ = false;
  // What the silence is measured from: the count and read last seen to change, and when.
  double silenceCount_ = -1.0;
  int silenceRead_ = -1;
  std::chrono::steady_clock::time_point silenceSince_{};
  bool silenceHinted_ = false;

  DialogPlatform& platform_;
  TransferState& state_;
  std::function<void()> worker_;
  Texts texts_;
  DeviceAdvice deviceAdvice_;
};

}  // namespace dovra
