// SPDX-License-Identifier: MIT
// One open device: the D2XX operations over a POSIX tty. Safe to call from several threads; a
// close wakes every call still waiting on the port and lets none touch it afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dovra/d2xx.h"
#include "dovra/unique_fd.h"
#include "line_flags.h"
#include "platform.h"

namespace dovra::ftd2xx {

class SerialPort {
  struct PrivateTag {};

 public:
  // Opens `path` for this process alone and puts it in raw mode with the default line.
  static FT_STATUS Open(const std::string& path, std::shared_ptr<SerialPort>& port);

  SerialPort(PrivateTag, std::string path, UniqueFd device, UniqueFd wakeRead, UniqueFd wakeWrite);
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  FT_STATUS Read(std::uint8_t* buffer, FT_DWORD count, FT_DWORD& got);
  FT_STATUS Write(const std::uint8_t* buffer, FT_DWORD count, FT_DWORD& written);
  FT_STATUS QueueStatus(FT_DWORD& count);
  FT_STATUS Purge(FT_ULONG mask);
  FT_STATUS Reset();
  FT_STATUS SetTimeouts(FT_ULONG readMs, FT_ULONG writeMs);
  FT_STATUS SetBaudRate(FT_ULONG rate);
  FT_STATUS SetDataCharacteristics(FT_UCHAR wordLength, FT_UCHAR stopBits, FT_UCHAR parity);
  FT_STATUS SetFlowControl(FT_USHORT flowControl, FT_UCHAR xon, FT_UCHAR xoff);
  // The modem lines in byte 0, and in byte 1 the line status bits (overrun, parity, framing,
  // break) of the errors that the tty counted since the last call.
  FT_STATUS ModemStatus(FT_ULONG& status);
  // FT_NOT_SUPPORTED where the port has no latency timer that we may set.
  FT_STATUS SetLatencyTimer(FT_UCHAR milliseconds);

  // Wakes the calls waiting on the port, waits for them to leave, then releases the device.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  using Deadline = std::optional<Clock::time_point>;  // none: wait without limit
  enum class WaitResult { kReady, kTimedOut, kHungUp, kClosed, kFailed };
  class Use;

  static Deadline DeadlineAfter(FT_ULONG timeoutMs);
  // `closable`: also end the wait when the port is closed; a wait as short as the queue
  // query's saves polling a second descriptor, since a close simply waits for it.
  WaitResult WaitFor(short events, Deadline deadline, bool closable = true);
  FT_STATUS StatusAfterWait(WaitResult waited);
  FT_STATUS BytesWaiting(int& count);
  FT_STATUS Failed(int error);
  FT_STATUS LostDevice();
  FT_STATUS ApplyLine(const LineSettings& line);
  FT_STATUS ChangeLine(const LineSettings& wanted);
  void ReleaseDevice();

  const std::string path_;  // as opened, for the platform's look-ups
  UniqueFd device_;
  UniqueFd wakeRead_;  // becomes readable when the port is closed
  UniqueFd wakeWrite_;

  std::mutex stateMutex_;
  std::condition_variable idle_;
  int users_ = 0;
  bool closed_ = false;
  std::atomic<bool> hungUp_{false};  // once set, every call but close fails with FT_IO_ERROR

  std::atomic<FT_ULONG> readTimeoutMs_{0};  // 0: wait until the count is reached
  std::atomic<FT_ULONG> writeTimeoutMs_{0};

  std::mutex lineMutex_;
  LineSettings line_;
  std::optional<platform::LineErrorCounts> errorsSeen_;  // under lineMutex_
};

}  // namespace dovra::ftd2xx
