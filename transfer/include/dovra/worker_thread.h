// SPDX-License-Identifier: MIT
// The one worker thread of a run, joinable, so that the end of the program can wait for a
// worker that is still writing its file. The desktop programs and the command line both run the
// worker on it; once Join has returned, the record's workerOutcome says how the run ended.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace dovra {

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { Join(); }

  // Starts `entry`; false when no thread could be started. `onFinished` runs on the worker's
  // thread after `entry` returns.
  bool Start(std::function<void()> entry, std::function<void()> onFinished = {});
  // True when no worker runs: none was started, or it has returned. The command line's watcher
  // polls it; the dialog polls workerDone instead.
  bool Finished() const { return finished_; }
  // Returns once the worker, if one was started, has ended.
  void Join();

 private:
  std::thread thread_;
  std::atomic<bool> finished_{true};
};

}  // namespace dovra
