// SPDX-License-Identifier: MIT
// Linux side of the driver: ftdi_sio ports found in sysfs, any baud rate through termios2
// (BOTHER), mark/space parity (CMSPAR), the ftdi_sio latency timer and the tty's error counts.
// <asm/termbits.h> clashes with glibc's <termios.h>, so this file uses the kernel's types only.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform.h"

namespace dovra::ftd2xx::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSysfsRoot = "/sys";
constexpr const char* kFtdiDriverDir = "bus/usb-serial/drivers/ftdi_sio";
constexpr const char* kUsbSerialDevicesDir = "bus/usb-serial/devices";
// udev's rule folders, in the order in which a file of one hides a file of the same name in the
// next (udev(7)).
constexpr const char* kUdevRuleDirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                         "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                         "/lib/udev/rules.d"};

std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
  return value;
}

unsigned ReadNumber(const fs::path& file, int base) {
  std::string text = ReadAttribute(file);
  std::string_view digits = text;
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  unsigned value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return value;
}

// "ttyUSB10" sorts after "ttyUSB9": by prefix first, then by the number at the end.
bool TtyNameLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    unsigned long number = 0;
    std::from_chars(name.data() + digits, name.data() + name.size(), number);
    return std::pair(name.substr(0, digits), number);
  };
  return split(a) < split(b);
}

// The names a vendor's driver gives a port: the USB serial number and product string, with the
// channel letter appended on multi-channel chips (FT2232, FT4232), so each channel is distinct.
PortInfo DescribeFtdiPort(const std::string& ttyName, const fs::path& portDir) {
  const fs::path interfaceDir = portDir.parent_path();
  const fs::path usbDeviceDir = interfaceDir.parent_path();
  PortInfo info;
  info.path = "/dev/" + ttyName;
  info.serialNumber = ReadAttribute(usbDeviceDir / "serial");
  info.description = ReadAttribute(usbDeviceDir / "product");
  if (ReadNumber(usbDeviceDir / "bNumInterfaces", 10) > 1) {
    const unsigned channel = ReadNumber(interfaceDir / "bInterfaceNumber", 16);
    const char letter = static_cast<char>('A' + std::min(channel, 25u));
    if (!info.serialNumber.empty()) info.serialNumber += letter;
    info.description +=
        info.description.empty() ? std::string(1, letter) : std::string(" ") + letter;
  }
  if (info.description.empty()) info.description = info.path;
  return info;
}

bool IsFtdiTty(const std::string& ttyName) {
  std::error_code ec;
  return !ttyName.empty() && fs::exists(fs::path(kSysfsRoot) / kFtdiDriverDir / ttyName, ec);
}

}  // namespace

std::vector<PortInfo> DiscoverFtdiPorts() {
  return DiscoverFtdiPorts(kSysfsRoot);
}

std::vector<PortInfo> DiscoverFtdiPorts(const fs::path& sysfsRoot) {
  std::vector<std::pair<std::string, fs::path>> ttys;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfsRoot / kFtdiDriverDir, ec)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("tty")) continue;
    fs::path portDir = fs::canonical(entry.path(), ec);
    if (ec) continue;
    ttys.emplace_back(std::move(name), std::move(portDir));
  }
  std::sort(ttys.begin(), ttys.end(),
            [](const auto& a, const auto& b) { return TtyNameLess(a.first, b.first); });
  std::vector<PortInfo> ports;
  for (const auto& [name, dir] : ttys) ports.push_back(DescribeFtdiPort(name, dir));
  return ports;
}

RateResult SetRateAndStickParity(int fd, std::uint32_t baudRate, StickParity stick) {
  struct termios2 tio {};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return {errno, 0};
  // CIBAUD left 0 makes the input rate follow the output rate.
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
  tio.c_cflag |= BOTHER;
  tio.c_ospeed = baudRate;
  tio.c_ispeed = baudRate;
  tio.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
  if (stick != StickParity::kNone) {
    tio.c_cflag |= PARENB | CMSPAR;
    if (stick == StickParity::kMark) {
      tio.c_cflag |= PARODD;
    } else {
      tio.c_cflag &= ~static_cast<tcflag_t>(PARODD);
    }
  }
  if (::ioctl(fd, TCSETS2, &tio) != 0) return {errno, 0};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return {errno, 0};
  return {0, tio.c_ospeed};
}

// A pseudo-terminal's slave (Unix98 ptys have majors 136 to 143): what is written at its other
// end can be read at once, so it holds no bytes for a timer.
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned kind = major(st.st_rdev);
  return kind >= 136 && kind <= 143;
}

bool SetLatencyTimer(int fd, const std::string& path, unsigned milliseconds) {
  if (IsPseudoTerminal(fd)) return true;
  std::error_code ec;
  const std::string ttyName = fs::canonical(path, ec).filename().string();
  if (ec || !IsFtdiTty(ttyName)) return false;
  // The sysfs file takes any value but is usually writable by root only.
  const fs::path timer = fs::path(kSysfsRoot) / kUsbSerialDevicesDir / ttyName / "latency_timer";
  {
    std::ofstream out(timer);
    out << milliseconds;
    out.flush();
    if (out && ReadNumber(timer, 10) == milliseconds) return true;
  }
  // The low-latency flag works for the port's own user and makes ftdi_sio use 1 ms, within any
  // timer asked for.
  struct serial_struct serial {};
  constexpr int kLowLatency = ASYNC_LOW_LATENCY;
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
  if ((serial.flags & kLowLatency) == 0) {
    serial.flags |= kLowLatency;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0) return false;
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
  }
  return (serial.flags & kLowLatency) != 0;
}

bool UdevRuleInstalled(const std::string& name) {
  return UdevRuleInstalled(name, {std::begin(kUdevRuleDirs), std::end(kUdevRuleDirs)});
}

bool UdevRuleInstalled(const std::string& name, const std::vector<fs::path>& ruleDirs) {
  for (const auto& dir : ruleDirs) {
    std::error_code ec;
    const fs::path file = dir / name;
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) continue;
    // /dev/null, a dangling link or a folder: udev reads nothing of this name.
    return fs::is_regular_file(file, ec);
  }
  return false;
}

std::optional<LineErrorCounts> CountLineErrors(int fd) {
  serial_icounter_struct counters{};
  if (::ioctl(fd, TIOCGICOUNT, &counters) != 0) return std::nullopt;
  const auto count = [](int n) { return static_cast<std::uint64_t>(n < 0 ? 0 : n); };
  return LineErrorCounts{.overruns = count(counters.overrun) + count(counters.buf_overrun),
                         .parity = count(counters.parity),
                         .framing = count(counters.frame),
                         .breaks = count(counters.brk)};
}

}  // namespace dovra::ftd2xx::platform
