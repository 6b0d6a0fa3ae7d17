// SPDX-License-Identifier: MIT
// Every step in the order the dialog's users rely on; see the header for the constants.
#include "dovra/download_dialog.h"

#include <algorithm>
#include <utility>

#include "dovra/replacing_file.h"

namespace dovra {

TARN_EEPROMreadDlg::TARN_EEPROMreadDlg(DialogPlatform& platform, TransferState& state,
                                       std::function<void()> worker, Texts texts,
                                       DeviceAdvice deviceAdvice)
    : platform_(platform),
      state_(state),
      worker_(std::move(worker)),
      texts_(texts),
      deviceAdvice_(std::move(deviceAdvice)) {}

void TARN_EEPROMreadDlg::DoDataExchange() {
  progressBar.Bind(platform_);
}

bool TARN_EEPROMreadDlg::OnInitDialog() {
  DoDataExchange();  // the framework's dialog initialisation binds the controls
  progressBar.SetRange32(kProgressLow, kProgressHigh);
  if (!platform_.StartWorkerThread(worker_)) {
    platform_.ShowDialogMessage(std::string(texts_.Get(TextId::kThreadUnavailable)),
                                kDialogMessageCaption);
    platform_.PostClose();
    return true;
  }
  // The first look comes at once; the worker raises the flag on every path.
  while (state_.workerReady == 0) platform_.Sleep(kReadyPollMs);
  timerId = platform_.StartTimer(kRefreshTimerId, kRefreshPeriodMs);
  if (timerId == 0) {
    platform_.ShowDialogMessage(std::string(texts_.Get(TextId::kTimerUnavailable)),
                                kDialogMessageCaption);
    platform_.PostClose();
  }
  return true;
}

void TARN_EEPROMreadDlg::StopTransfer() {
  if (timerId != 0) platform_.StopTimer(timerId);
  timerId = 0;
  state_.cancelRequested = 1;
  platform_.Sleep(kStopPauseMs);
}

void TARN_EEPROMreadDlg::ShowProgress(double received) {
  platform_.SetStatusText(state_.statusText.Get());
  lastShownCount = received;
  progressBar.SetPos(static_cast<int>(received));
  platform_.Redraw();
}

void TARN_EEPROMreadDlg::OnTimer(std::uint32_t /*timerIdentifier*/) {
  const double received = state_.bytesReceived;
  if (received != lastShownCount) ShowProgress(received);
  if (state_.workerDone == 1) {
    if (state_.devicePresent == 0) {
      // Raised before the box opens, so ticks while it is open do not show it again.
      state_.devicePresent = 1;
      platform_.ShowAppMessage(std::string(texts_.Get(TextId::kDeviceMessage)));
      // The device message names no cause; where the program can tell one, say what to do.
      const std::string advice = deviceAdvice_ ? deviceAdvice_() : std::string();
      if (!advice.empty()) platform_.ShowAppMessage(advice);
    }
    StopTransfer();
    platform_.EndDialog(0);
    return;
  }
  if (state_.linkClosed == 1 && !linkLostReported_) ReportLinkLost(received);
  if (!linkLostReported_) WatchForSilence(received);
}

void TARN_EEPROMreadDlg::WatchForSilence(double received) {
  const auto now = platform_.Now();
  const int read = state_.readNumber;
  // A logger that goes on sending before the start command is not silent; the status says so.
  const bool moving = received != silenceCount_ || read != silenceRead_ || state_.lineBusy == 1;
  if (moving) {
    silenceCount_ = received;
    silenceRead_ = read;
    silenceSince_ = now;
    if (silenceHinted_) {
      silenceHinted_ = false;
      platform_.SetHintText({});
    }
    return;
  }
  // All bytes in: the worker is writing the file, which is no silence of the logger's.
  if (!silenceHinted_ && received < kProgressHigh && now - silenceSince_ >= kSilenceHintAfter) {
    silenceHinted_ = true;
    platform_.SetHintText(std::string(texts_.Get(TextId::kSilentLoggerHint)));
  }
}

void TARN_EEPROMreadDlg::ReportLinkLost(double received) {
  linkLostReported_ = true;
  // First, as Cancel does: the timer stops and the worker ends, leaving the file as it was.
  StopTransfer();
  const std::string count =
      std::to_string(static_cast<long>(std::clamp(received, 0.0, double{kProgressHigh})));
  platform_.SetStatusText(texts_.Format(TextId::kLinkLostStatus, {count}));
  platform_.Redraw();
  const std::filesystem::path file = PathFromNativeBytes(state_.OutputPath());
  platform_.ShowAppMessage(
      texts_.Format(SomethingIsAt(file) ? TextId::kLinkLostMessage : TextId::kLinkLostNotCreated,
                    {count, PathText(file)}));
  platform_.EndDialog(kIdCancel);
}

void TARN_EEPROMreadDlg::OnClose() {
  StopTransfer();
  OnCancel();  // the default handling of a close request is the Cancel command
}

void TARN_EEPROMreadDlg::OnDestroy() {
  StopTransfer();
}

void TARN_EEPROMreadDlg::OnOK() {
  DoDataExchange();
  platform_.EndDialog(kIdOk);
}

}  // namespace dovra
