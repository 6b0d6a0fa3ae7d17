// SPDX-License-Identifier: MIT
// Requests live on the asking thread's stack; the UI thread marks them shown and signals.
#include "dovra/message_relay.h"

#include <utility>

namespace dovra {

MessageRelay::MessageRelay(ShowFn show)
    : show_(std::move(show)), uiThread_(std::this_thread::get_id()) {}

void MessageRelay::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void MessageRelay::ShowAndWait(const std::string& text) {
  if (std::this_thread::get_id() == uiThread_) {
    show_(text);
    return;
  }
  Request request{text};
  std::function<void()> wake;
  {
    std::unique_lock lock(mutex_);
    waiting_.push_back(&request);
    wake = wake_;
  }
  changed_.notify_all();
  if (wake) wake();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return request.shown; });
}

bool MessageRelay::ServeOne(std::unique_lock<std::mutex>& lock) {
  if (waiting_.empty()) return false;
  Request* request = waiting_.front();
  waiting_.pop_front();
  const std::string text = request->text;
  lock.unlock();
  show_(text);  // modal: returns when the user has dismissed it
  lock.lock();
  request->shown = true;
  changed_.notify_all();
  return true;
}

void MessageRelay::ServePending() {
  std::unique_lock lock(mutex_);
  while (ServeOne(lock)) {
  }
}

void MessageRelay::ServeFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (ServeOne(lock)) {
    }
    if (changed_.wait_until(lock, deadline, [&] { return !waiting_.empty(); })) continue;
    return;
  }
}

void MessageRelay::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (ServeOne(lock)) {
    }
    lock.unlock();
    const bool finished = done();
    lock.lock();
    if (finished && waiting_.empty()) return;
    changed_.wait_for(lock, poll, [&] { return !waiting_.empty(); });
  }
}

void MessageRelay::Notify() {
  changed_.notify_all();
}

}  // namespace dovra
