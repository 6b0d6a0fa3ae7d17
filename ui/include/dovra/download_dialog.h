// SPDX-License-Identifier: MIT
// The download dialog's behaviour: starts the worker, shows its progress every 15 ms, reports
// a failed start, a missing device or a lost link, and tells the worker to stop when it ends.
#pragma once

#include <cstdint>
#include <functional>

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
  bool IsBound() const { return platform_ != nullptr; }
  void SetRange32(int low, int high) { platform_->SetProgressRange(low, high); }
  void SetPos(int position) { platform_->SetProgressPosition(position); }

 private:
  DialogPlatform* platform_ = nullptr;
};

class TARN_EEPROMreadDlg {
 public:
  TARN_EEPROMreadDlg(DialogPlatform& platform, TransferState& state, std::function<void()> worker,
                     Texts texts);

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
  // No byte can come any more: says so and ends as Cancel does, without waiting for the user.
  void ReportLinkLost(double received);

  // The first tick replaces the template's placeholder text at once: no count is negative.
  double lastShownCount = -1.0;
  std::uint32_t timerId = 0;
  ProgressBar progressBar;
  bool linkLostReported_ = false;

  DialogPlatform& platform_;
  TransferState& state_;
  std::function<void()> worker_;
  Texts texts_;
};

}  // namespace dovra
