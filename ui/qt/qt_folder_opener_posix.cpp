// SPDX-License-Identifier: MIT
// xdg-open, spawned and waited for on a thread of its own; its status is handed to the GUI
// thread as a posted event, under a lock that the opener's owner takes when it goes.
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStandardPaths>
#include <mutex>
#include <optional>
#include <thread>

#include "dovra/qt_folder_opener.h"

extern char** environ;

namespace dovra {

struct FolderOpener::Shared {
  std::mutex lock;
  FolderOpener* owner = nullptr;  // none once the owner is gone
};

namespace {

// The opener's end as an event that the GUI thread receives and then deletes: what `ended`
// holds is used and let go on that thread alone (a queued functor may be let go by whichever
// thread drops it last).
class OpenerEnded final : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  OpenerEnded(std::optional<FolderOpener::Failure> failure,
              std::function<void(std::optional<FolderOpener::Failure>)> ended)
      : QEvent(Kind()), failure_(std::move(failure)), ended_(std::move(ended)) {}
  void Tell() { ended_(std::move(failure_)); }

 private:
  std::optional<FolderOpener::Failure> failure_;
  std::function<void(std::optional<FolderOpener::Failure>)> ended_;
};

}  // namespace

FolderOpener::FolderOpener() : shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
}

FolderOpener::~FolderOpener() {
  const std::lock_guard<std::mutex> hold(shared_->lock);
  shared_->owner = nullptr;
}

void FolderOpener::Open(const std::string& folder,
                        std::function<void(std::optional<Failure>)> ended) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) {
    ended(Failure{});
    return;
  }
  const std::string path = program.toStdString();
  std::string argument = folder;
  char* argv[] = {const_cast<char*>("xdg-open"), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
    ended(Failure{path, -1});
    return;
  }
  ++waiting_;
  // The opener may run as long as the file manager it became: the thread is let go, and it
  // tells this object only while it still exists.
  std::thread([pid, path, shared = shared_, ended = std::move(ended)]() mutable {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::lock_guard<std::mutex> hold(shared->lock);
    if (!shared->owner) return;
    QCoreApplication::postEvent(
        shared->owner,
        new OpenerEnded(code == 0 ? std::nullopt : std::optional<Failure>(Failure{path, code}),
                        std::move(ended)));
  }).detach();
}

void FolderOpener::customEvent(QEvent* event) {
  if (event->type() != OpenerEnded::Kind()) return;
  --waiting_;
  static_cast<OpenerEnded*>(event)->Tell();
}

}  // namespace dovra
