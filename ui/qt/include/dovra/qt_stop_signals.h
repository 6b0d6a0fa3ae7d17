// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP end the desktop program as the user's Cancel does: the dialog in
// front then, and each one opened after, is cancelled (the Save-As, a prompt, the download
// dialog), so a stopped download leaves the chosen file as it was and nothing beside it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "dovra/stop_signals.h"

class QDialog;
class QSocketNotifier;

namespace dovra {

class QtStopSignals : public QObject {
 public:
  // Call on the GUI thread once a QApplication exists; none when the signals cannot be routed.
  static std::unique_ptr<QtStopSignals> Install();
  ~QtStopSignals() override;  // the signals' earlier handlers again
  QtStopSignals(const QtStopSignals&) = delete;
  QtStopSignals& operator=(const QtStopSignals&) = delete;

  bool Requested() const { return requested_; }

 private:
  explicit QtStopSignals(std::unique_ptr<StopSignals> routed);
  void OnSignal();
  void CancelFrontDialog();

  std::unique_ptr<StopSignals> routed_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer sweep_;  // cancels each dialog that comes to the front after the signal
  std::vector<QPointer<QDialog>> cancelled_;
  bool requested_ = false;
};

}  // namespace dovra
