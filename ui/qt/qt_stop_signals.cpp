// SPDX-License-Identifier: MIT
// The stop signals reach the GUI thread through their pipe, watched by a socket notifier; from
// there the dialogs are cancelled as the user would cancel them.
#include "dovra/qt_stop_signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <algorithm>

#include "dovra/replacing_file.h"

namespace dovra {
namespace {

constexpr int kSweepMs = 50;

}  // namespace

std::unique_ptr<QtStopSignals> QtStopSignals::Install() {
  // A worker waiting on a FIFO or a pipe gives up at once, so the program can end.
  auto installed = StopSignals::Install(BrokenPipe::kUntouched, RequestOutputStop);
  if (!installed) return nullptr;
  return std::unique_ptr<QtStopSignals>(new QtStopSignals(std::move(installed).value()));
}

QtStopSignals::QtStopSignals(std::unique_ptr<StopSignals> routed) : routed_(std::move(routed)) {
  notifier_ = new QSocketNotifier(routed_->WakeFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { OnSignal(); });
  sweep_.setInterval(kSweepMs);
  connect(&sweep_, &QTimer::timeout, this, [this] { CancelFrontDialog(); });
}

QtStopSignals::~QtStopSignals() {
  delete notifier_;  // before the descriptor it watches goes with routed_
}

void QtStopSignals::OnSignal() {
  routed_->Drain();
  requested_ = true;
  CancelFrontDialog();
  sweep_.start();
}

void QtStopSignals::CancelFrontDialog() {
  auto* front = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (front == nullptr) return;  // none yet (the download dialog is still starting): next time
  if (std::find(cancelled_.begin(), cancelled_.end(), front) != cancelled_.end()) return;
  cancelled_.emplace_back(front);
  // Queued: the dialog's own cancel may wait in a loop of its own, where this one must not run.
  QMetaObject::invokeMethod(front, "reject", Qt::QueuedConnection);
}

}  // namespace dovra
