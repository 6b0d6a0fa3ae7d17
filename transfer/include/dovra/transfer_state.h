// SPDX-License-Identifier: MIT
// The one record that the user-interface thread and the worker thread share during a download.
// Flags and the byte count are sequentially consistent atomics; the status text is handed over
// whole under a short lock, so the dialog never shows a text that is half rewritten.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "dovra/file_ptr.h"
#include "dovra/memory_image.h"

namespace dovra {

inline constexpr std::size_t kOutputPathCapacity = 2048;  // bytes, with the terminating zero
inline constexpr std::size_t kStatusTextCapacity = 1024;

class StatusText {
 public:
  // Texts longer than the buffer are cut short; the worker's texts are under 30 bytes.
  void Set(std::string_view text);
  std::string Get() const;

 private:
  mutable std::mutex mutex_;
  std::array<char, kStatusTextCapacity> text_{};
};

struct TransferState {
  // The chosen CSV path as the bytes the file dialog returned.
  std::array<char, kOutputPathCapacity> outputPath{};
  // The CSV stream, opened by the worker and closed by the export; worker thread only.
  FilePtr outputFile;

  std::atomic<int> devicePresent{0};
  std::atomic<int> workerReady{0};
  std::atomic<int> workerDone{0};
  std::atomic<int> cancelRequested{0};
  std::atomic<double> bytesReceived{0.0};
  // Raised by the worker when it closed the device after a failed start command or queue query
  // (for example a pulled cable): no further byte can arrive, so a script need not wait.
  std::atomic<int> linkClosed{0};
  // Raised while the worker waits, before a start command, for a logger that goes on sending
  // (statusText says so); the wait is not the logger falling silent.
  std::atomic<int> lineBusy{0};
  // Which read of the memory runs: 1, then 2 and 3 when the memory is read again (verifying,
  // or the first read was in doubt).
  std::atomic<int> readNumber{0};
  // Why the read before the running one was in doubt (a ReadDoubt, transfer_worker.h); set
  // before readNumber moves on.
  std::atomic<int> readDoubt{0};
  // Raised by the worker, before workerDone, when the CSV file is in place under its name.
  std::atomic<int> csvWritten{0};
  StatusText statusText;
  // Set by the worker before csvWritten when reads agreed on a memory that does not hang
  // together as a logger writes it: what looked wrong, for the confirmation. Empty otherwise.
  StatusText imageWarning;

  // Worker thread only, until the worker has ended.
  MemoryImage memoryImage{};

  // Stores `path` whole, or refuses it (with `error` saying why) when it does not fit or holds
  // a zero byte; a cut-short path would name another file.
  bool SetOutputPath(std::string_view path, std::string& error);
  std::string_view OutputPath() const;
};

}  // namespace dovra
