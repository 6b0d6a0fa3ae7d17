// SPDX-License-Identifier: MIT
// What the driver needs from the operating system beyond POSIX termios: finding the FTDI ports,
// line rates and parities that termios cannot express, the adapter's latency timer, and whether
// the package's udev rule is in place.
// One file per platform implements it (platform_linux.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dovra::ftd2xx::platform {

struct PortInfo {
  std::string path;  // the tty to open
  std::string serialNumber;
  std::string description;

  bool operator==(const PortInfo&) const = default;
};

// The ports the system's FTDI driver serves, in a stable order (lowest tty number first).
std::vector<PortInfo> DiscoverFtdiPorts();
// The same, read from a sysfs tree at `sysfsRoot`, so the tests can hand it a fake tree.
std::vector<PortInfo> DiscoverFtdiPorts(const std::filesystem::path& sysfsRoot);

enum class StickParity { kNone, kMark, kSpace };

struct RateResult {
  int error = 0;                 // errno of the failed call, 0 when the port took the settings
  std::uint32_t actualRate = 0;  // the rate the port reports back
};

// Called after the portable termios settings are in place: sets any baud rate the port can make
// and mark or space parity (or clears it).
RateResult SetRateAndStickParity(int fd, std::uint32_t baudRate, StickParity stick);

// Asks the FTDI adapter behind `path` to hand over received bytes that do not fill a USB packet
// within `milliseconds` (its own default is 16 ms). True when it then does, and for a pty, which
// holds nothing; false where the port's timer is not ours to set (another kind of adapter) or
// the system would not let us change it.
bool SetLatencyTimer(int fd, const std::string& path, unsigned milliseconds);

// Whether udev applies the rule file `name`: the first of the folders udev reads rules from
// (highest priority first) that holds the name decides, and a link to /dev/null there masks it.
bool UdevRuleInstalled(const std::string& name);
bool UdevRuleInstalled(const std::string& name, const std::vector<std::filesystem::path>& ruleDirs);

// What the tty has counted since it was opened of bytes that did not arrive as sent.
struct LineErrorCounts {
  std::uint64_t overruns = 0;  // lost for lack of room: the chip's and the driver's buffer's
  std::uint64_t parity = 0;
  std::uint64_t framing = 0;
  std::uint64_t breaks = 0;
};

// The tty's counts, or none where the port keeps no such counters.
std::optional<LineErrorCounts> CountLineErrors(int fd);

}  // namespace dovra::ftd2xx::platform
