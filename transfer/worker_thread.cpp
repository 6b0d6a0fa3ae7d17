// SPDX-License-Identifier: MIT
// std::thread reports a thread that cannot be started with an exception; here it is a status.
#include "dovra/worker_thread.h"

#include <system_error>
#include <utility>

namespace dovra {

bool WorkerThread::Start(std::function<void()> entry, std::function<void()> onFinished) {
  if (thread_.joinable()) return false;  // one worker a run
  finished_ = false;
  try {
    thread_ = std::thread([this, entry = std::move(entry), onFinished = std::move(onFinished)] {
      entry();
      finished_ = true;
      if (onFinished) onFinished();
    });
  } catch (const std::system_error&) {
    finished_ = true;
    return false;
  }
  return true;
}

void WorkerThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace dovra
