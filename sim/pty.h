// SPDX-License-Identifier: MIT
// What dovra-sim needs from the operating system: a pseudo-terminal that plays the cable's
// port, a link to it, and one wait for whichever comes first of the reader and a stop signal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dovra/result.h"
#include "dovra/simulated_logger.h"
#include "dovra/stop_signals.h"
#include "dovra/unique_fd.h"

namespace dovra::sim {

enum class Wakeup { kCommand, kStop, kTime };

// The logger's end is the pty's master; a reader opens the slave as it would a cable's port.
// The simulator keeps the slave open too, never reading it, so that it can see how many bytes
// wait unread and so that a reader may close and reopen the port.
class Pty final : public Line {
 public:
  // A pty whose slave is already raw (no echo, no line editing, no translation).
  static Result<std::unique_ptr<Pty>> Open();
  ~Pty() override;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& PortPath() const { return portPath_; }

  std::size_t Unread() override;
  std::size_t Write(std::span<const std::uint8_t> bytes) override;

  // The bytes the reader has written, without waiting.
  std::vector<std::uint8_t> ReadCommands();

  // Closes the logger's end: the reader's port reports a hang-up, as when a cable is pulled.
  void HangUp();
  bool IsOpen() const { return static_cast<bool>(master_); }

  // The line settings the reader has chosen, for the log: "115200 8N1".
  std::string ReaderSettings() const;

 private:
  friend Wakeup WaitForEvent(Pty&, const StopSignals&, std::optional<Clock::time_point>);
  Pty(UniqueFd master, UniqueFd slave, std::string portPath);

  UniqueFd master_;
  UniqueFd slave_;
  std::string portPath_;
};

// The stop signal's name for the log and the summary: "SIGTERM", "SIGINT", "SIGHUP".
std::string StopSignalName(int signal);

// Waits until the reader writes, a stop signal arrives, or `until` has passed.
Wakeup WaitForEvent(Pty& pty, const StopSignals& signals, std::optional<Clock::time_point> until);

// A symbolic link to the port, removed when it goes if it still points there.
class PortLink {
 public:
  // Refuses to replace anything but a symbolic link.
  static Result<std::unique_ptr<PortLink>> Create(const std::filesystem::path& link,
                                                  const std::string& target);
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

 private:
  PortLink(std::filesystem::path link, std::string target)
      : link_(std::move(link)), target_(std::move(target)) {}
  std::filesystem::path link_;
  std::string target_;
};

}  // namespace dovra::sim
