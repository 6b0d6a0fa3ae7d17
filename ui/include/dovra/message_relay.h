// SPDX-License-Identifier: MIT
// Carries the worker's messages to the user-interface thread, which alone may show windows.
// The worker blocks until the user has dismissed its message; the UI thread serves messages
// from its event loop and also while it blocks (waiting for the worker, or pausing), which it
// does while the worker's set-up may be showing them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "dovra/transfer_state.h"

namespace dovra {

class MessageRelay final : public UserMessages {
 public:
  using ShowFn = std::function<void(const std::string&)>;

  // `show` runs on the thread that constructs the relay: the user-interface thread.
  explicit MessageRelay(ShowFn show);

  // Called on the user-interface thread's event loop side when a message is queued, so that
  // the loop serves it soon (for example by posting an event); runs on the worker's thread.
  void SetWake(std::function<void()> wake);

  // Any thread: shows `text` and returns once the user has dismissed it.
  void ShowAndWait(const std::string& text) override;

  // User-interface thread: shows every message that is waiting.
  void ServePending();
  // User-interface thread: blocks for `duration`, serving messages and nothing else.
  void ServeFor(std::chrono::milliseconds duration);
  // User-interface thread: blocks until `done()` holds, serving messages meanwhile. `done` is
  // looked at whenever Notify() is called and at least every `poll`.
  void ServeUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(20));
  // Wakes a ServeUntil to look at its condition again.
  void Notify();

 private:
  struct Request {
    std::string text;
    bool shown = false;
  };

  // Shows the first waiting request, if any; returns whether it showed one.
  bool ServeOne(std::unique_lock<std::mutex>& lock);

  ShowFn show_;
  std::thread::id uiThread_;
  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request*> waiting_;
};

}  // namespace dovra
