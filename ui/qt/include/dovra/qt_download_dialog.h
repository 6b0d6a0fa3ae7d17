// SPDX-License-Identifier: MIT
// The download dialog's window on Qt: the template's controls at their places, and the
// platform operations the dialog's behaviour is written on.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <map>

#include "dovra/download_dialog.h"
#include "dovra/message_relay.h"
#include "dovra/texts.h"
#include "dovra/worker_thread.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace dovra {

class QtDownloadDialog : public QDialog, public DialogPlatform, public ModalDialog {
 public:
  QtDownloadDialog(TransferState& state, MessageRelay& relay, WorkerThread& worker,
                   std::function<void()> workerEntry, Texts texts, DeviceAdvice deviceAdvice = {});

  int DoModal() override;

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

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;  // refuses to be minimised
  void reject() override;                    // Escape and the Cancel button
  void accept() override;                    // Enter on the hidden default button

 private:
  void BuildControls();
  void ShowBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text);
  void FinishModalLoop();

  Texts texts_;
  TARN_EEPROMreadDlg logic_;
  MessageRelay& relay_;
  WorkerThread& worker_;
  QLabel* statusLine_ = nullptr;
  QRect statusRect_;  // the status line's place when its text takes one line
  QLabel* hintLine_ = nullptr;
  QSize baseSize_;  // the template's size
  QProgressBar* progressBar_ = nullptr;
  std::map<std::uint32_t, int> timers_;  // the dialog's timer identifier to Qt's
  int openBoxes_ = 0;
  bool ended_ = false;   // EndDialog was called
  bool closed_ = false;  // and the modal loop was told to end
  int result_ = 0;
};

}  // namespace dovra
