// Every step in the order the dialog's users rely on; see the header for the constants.
#include "dovra/download_dialog.h"

#include <utility>

namespace dovra {

TARN_EEPROMreadDlg::TARN_EEPROMreadDlg(DialogPlatform& platform, TransferState& state,
                                       std::function<void()> worker)
    : platform_(platform), state_(state), worker_(std::move(worker)) {}

void TARN_EEPROMreadDlg::DoDataExchange() {
  progressBar.Bind(platform_);
}

bool TARN_EEPROMreadDlg::OnInitDialog() {
  DoDataExchange();  // the framework's dialog initialisation binds the controls
  progressBar.SetRange32(kProgressLow, kProgressHigh);
  if (!platform_.StartWorkerThread(worker_)) {
    platform_.ShowDialogMessage(kThreadUnavailable, kDialogMessageCaption);
    platform_.PostClose();
    return true;
  }
  // The first look comes at once; the worker raises the flag on every path.
  while (state_.workerReady == 0) platform_.Sleep(kReadyPollMs);
  timerId = platform_.StartTimer(kRefreshTimerId, kRefreshPeriodMs);
  if (timerId == 0) {
    platform_.ShowDialogMessage(kTimerUnavailable, kDialogMessageCaption);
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
      platform_.ShowAppMessage(kDeviceMessage);
    }
    StopTransfer();
    platform_.EndDialog(0);
  }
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
