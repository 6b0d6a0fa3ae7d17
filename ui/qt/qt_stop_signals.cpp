// SPDX-License-Identifier: MIT
// The stop signals reach the GUI thread through a pipe (a handler may do no more than write to
// one); from there the dialogs are cancelled as the user would cancel them.
#include "dovra/qt_stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#include "dovra/replacing_file.h"

namespace dovra {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSweepMs = 50;

volatile sig_atomic_t signalPipe = -1;

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 's';
  RequestOutputStop();  // a worker waiting on a FIFO or a pipe gives up, so the program can end
  // A full pipe already holds a signal that has not been seen: nothing is lost.
  if (signalPipe >= 0 && ::write(signalPipe, &byte, 1) < 0) errno = saved;
  errno = saved;
}

void Route(void (*handler)(int)) {
  for (int signal : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

std::unique_ptr<QtStopSignals> QtStopSignals::Install() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  std::unique_ptr<QtStopSignals> stop(new QtStopSignals(fds[0], fds[1]));
  signalPipe = fds[1];
  Route(OnStopSignal);
  return stop;
}

QtStopSignals::QtStopSignals(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {
  notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { OnSignal(); });
  sweep_.setInterval(kSweepMs);
  connect(&sweep_, &QTimer::timeout, this, [this] { CancelFrontDialog(); });
}

QtStopSignals::~QtStopSignals() {
  Route(SIG_DFL);
  signalPipe = -1;
  ::close(readFd_);
  ::close(writeFd_);
}

void QtStopSignals::OnSignal() {
  char bytes[16];
  while (::read(readFd_, bytes, sizeof bytes) > 0) {
  }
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
