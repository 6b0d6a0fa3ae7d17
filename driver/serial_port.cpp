// SPDX-License-Identifier: MIT
// The D2XX operations over a POSIX tty: exclusive open, raw termios, reads and writes that wait
// with poll up to their time-outs, and a pulled cable latched as FT_IO_ERROR.
#include "serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dovra/port_access.h"
#include "platform.h"

namespace dovra::ftd2xx {

namespace {

// A tight loop of queue queries waits this long for a byte before hearing "0", so it does
// not keep a processor busy while the line is quiet.
constexpr std::chrono::milliseconds kEmptyQueueWait{1};

// The vendor's lowest latency timer; 0 and 1 are refused as it refuses them.
constexpr FT_UCHAR kLowestLatencyMs = DOVRA_D2XX_LOWEST_LATENCY_MS;

// A UART samples each bit in the middle, so a rate that is off by up to 3% still reads
// correctly; further off, the port would quietly garble the data.
constexpr double kRateTolerance = 0.03;

bool IsLostDeviceError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

bool SetCloexecNonblock(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// A port refused for lack of rights is the first thing a new Linux user meets; say once what
// to do, on stderr, since the caller only sees FT_DEVICE_NOT_OPENED. The package's udev rule
// covers the usual case (an FTDI cable, a local session); the group covers the others.
void HintAboutPermissionOnce(const std::string& path) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  const std::string group = dovra::SerialGroupOf(path);
  std::fprintf(stderr, "libftd2xx: cannot open %s: permission denied.\n", path.c_str());
  if (platform::UdevRuleInstalled(UdevRuleName())) {
    std::fprintf(stderr,
                 "libftd2xx: DOVRA Reader's udev rule %s is installed: it lets the user at\n"
                 "libftd2xx: the computer open FTDI cables. If that is you, plug the cable in\n"
                 "libftd2xx: again.\n",
                 UdevRuleName());
  } else {
    std::fprintf(stderr,
                 "libftd2xx: DOVRA Reader's package lets the user at the computer open FTDI\n"
                 "libftd2xx: cables with its udev rule %s; once it is installed, plug the\n"
                 "libftd2xx: cable in again.\n",
                 UdevRuleName());
  }
  std::fprintf(stderr,
               "libftd2xx: Over a remote session or with another adapter, serial ports may be\n"
               "libftd2xx: opened by members of the group %s. Join it with\n"
               "libftd2xx:   sudo usermod -aG %s \"$USER\"\n"
               "libftd2xx: then log out and in again.\n",
               group.c_str(), group.c_str());
}

FT_STATUS OpenFailure(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      return FT_DEVICE_NOT_FOUND;
    case EACCES:
      HintAboutPermissionOnce(path);
      return FT_DEVICE_NOT_OPENED;
    default:
      return FT_DEVICE_NOT_OPENED;
  }
}

bool RateIsClose(std::uint32_t actual, FT_ULONG wanted) {
  const double off = static_cast<double>(actual) - static_cast<double>(wanted);
  return (off < 0 ? -off : off) <= kRateTolerance * static_cast<double>(wanted);
}

int PollTimeoutMs(std::chrono::steady_clock::duration left) {
  // Rounded up, so a wait never ends just before its deadline and spins on a 0 ms poll.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

}  // namespace

// Admits a call while the port is open and working; Close waits until every admitted call left.
class SerialPort::Use {
 public:
  explicit Use(SerialPort& port) : port_(port) {
    std::lock_guard lock(port_.stateMutex_);
    if (port_.closed_) {
      refusal_ = FT_INVALID_HANDLE;
    } else if (port_.hungUp_) {
      refusal_ = FT_IO_ERROR;
    } else {
      ++port_.users_;
    }
  }
  ~Use() {
    if (refusal_ != FT_OK) return;
    std::lock_guard lock(port_.stateMutex_);
    if (--port_.users_ == 0) port_.idle_.notify_all();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  explicit operator bool() const { return refusal_ == FT_OK; }
  FT_STATUS Refusal() const { return refusal_; }

 private:
  SerialPort& port_;
  FT_STATUS refusal_ = FT_OK;
};

FT_STATUS SerialPort::Open(const std::string& path, std::shared_ptr<SerialPort>& port) {
  UniqueFd device(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!device) return OpenFailure(path, errno);
  if (!::isatty(device.Get())) return FT_DEVICE_NOT_OPENED;
  // flock stops a second reader even when it runs as root, which TIOCEXCL does not.
  if (::flock(device.Get(), LOCK_EX | LOCK_NB) != 0) return FT_DEVICE_NOT_OPENED;
  ::ioctl(device.Get(), TIOCEXCL);  // also keeps out programs that never take the lock

  int wake[2];
  if (::pipe(wake) != 0) return FT_INSUFFICIENT_RESOURCES;
  UniqueFd wakeRead(wake[0]);
  UniqueFd wakeWrite(wake[1]);
  if (!SetCloexecNonblock(wakeRead.Get()) || !SetCloexecNonblock(wakeWrite.Get())) {
    return FT_INSUFFICIENT_RESOURCES;
  }

  auto opened = std::make_shared<SerialPort>(PrivateTag{}, path, std::move(device),
                                             std::move(wakeRead), std::move(wakeWrite));
  if (opened->ApplyLine(opened->line_) != FT_OK) return FT_DEVICE_NOT_OPENED;
  {
    std::lock_guard lock(opened->lineMutex_);
    opened->errorsSeen_ = platform::CountLineErrors(opened->device_.Get());  // none of ours yet
  }
  port = std::move(opened);
  return FT_OK;
}

SerialPort::SerialPort(PrivateTag, std::string path, UniqueFd device, UniqueFd wakeRead,
                       UniqueFd wakeWrite)
    : path_(std::move(path)),
      device_(std::move(device)),
      wakeRead_(std::move(wakeRead)),
      wakeWrite_(std::move(wakeWrite)) {}

SerialPort::~SerialPort() {
  Close();
}

void SerialPort::Close() {
  std::unique_lock lock(stateMutex_);
  if (closed_) return;
  closed_ = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_.Get(), &wake, 1);
  idle_.wait(lock, [this] { return users_ == 0; });
  lock.unlock();
  ReleaseDevice();
}

void SerialPort::ReleaseDevice() {
  // Left set, TIOCEXCL would outlive us while another descriptor keeps the tty open.
  if (device_) ::ioctl(device_.Get(), TIOCNXCL);
  device_.Reset();  // closing drops the flock too
  wakeRead_.Reset();
  wakeWrite_.Reset();
}

SerialPort::Deadline SerialPort::DeadlineAfter(FT_ULONG timeoutMs) {
  if (timeoutMs == 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

SerialPort::WaitResult SerialPort::WaitFor(short events, Deadline deadline, bool closable) {
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) return WaitResult::kTimedOut;
      timeoutMs = PollTimeoutMs(left);
    }
    pollfd fds[2] = {{device_.Get(), events, 0}, {wakeRead_.Get(), POLLIN, 0}};
    const int ready = ::poll(fds, closable ? 2 : 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kFailed;
    }
    if (fds[1].revents != 0) return WaitResult::kClosed;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return WaitResult::kHungUp;
    if (fds[0].revents & events) return WaitResult::kReady;
  }
}

FT_STATUS SerialPort::LostDevice() {
  hungUp_ = true;
  return FT_IO_ERROR;
}

FT_STATUS SerialPort::Failed(int error) {
  return IsLostDeviceError(error) ? LostDevice() : FT_STATUS{FT_IO_ERROR};
}

// What a wait that did not find the port ready means for the call: a time-out is fewer bytes
// than asked for, as the vendor's driver gives them; a hang-up is the device lost.
FT_STATUS SerialPort::StatusAfterWait(WaitResult waited) {
  switch (waited) {
    case WaitResult::kReady:
    case WaitResult::kTimedOut:
      return FT_OK;
    case WaitResult::kHungUp:
      return LostDevice();
    case WaitResult::kClosed:
      return FT_INVALID_HANDLE;
    case WaitResult::kFailed:
      return FT_IO_ERROR;
  }
  return FT_IO_ERROR;
}

FT_STATUS SerialPort::BytesWaiting(int& count) {
  count = 0;
  if (::ioctl(device_.Get(), FIONREAD, &count) != 0) return Failed(errno);
  if (count < 0) count = 0;
  return FT_OK;
}

FT_STATUS SerialPort::Read(std::uint8_t* buffer, FT_DWORD count, FT_DWORD& got) {
  got = 0;
  Use use(*this);
  if (!use) return use.Refusal();
  const Deadline deadline = DeadlineAfter(readTimeoutMs_);
  while (got < count) {
    const ssize_t n = ::read(device_.Get(), buffer + got, count - got);
    if (n > 0) {
      got += static_cast<FT_DWORD>(n);
      continue;
    }
    if (n == 0) return LostDevice();  // end of file: the tty was hung up
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Failed(errno);
    const WaitResult waited = WaitFor(POLLIN, deadline);
    if (waited == WaitResult::kHungUp) {
      // Hand over what the system still holds, then report the loss.
      const ssize_t rest = ::read(device_.Get(), buffer + got, count - got);
      if (rest > 0) got += static_cast<FT_DWORD>(rest);
    }
    if (waited != WaitResult::kReady) return StatusAfterWait(waited);
  }
  return FT_OK;
}

FT_STATUS SerialPort::Write(const std::uint8_t* buffer, FT_DWORD count, FT_DWORD& written) {
  written = 0;
  Use use(*this);
  if (!use) return use.Refusal();
  const Deadline deadline = DeadlineAfter(writeTimeoutMs_);
  while (written < count) {
    const ssize_t n = ::write(device_.Get(), buffer + written, count - written);
    if (n > 0) {
      written += static_cast<FT_DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Failed(errno);
    const WaitResult waited = WaitFor(POLLOUT, deadline);
    if (waited != WaitResult::kReady) return StatusAfterWait(waited);
  }
  return FT_OK;
}

FT_STATUS SerialPort::QueueStatus(FT_DWORD& count) {
  count = 0;
  Use use(*this);
  if (!use) return use.Refusal();
  int waiting = 0;
  if (const FT_STATUS status = BytesWaiting(waiting); status != FT_OK) return status;
  if (waiting == 0) {
    const WaitResult waited = WaitFor(POLLIN, Clock::now() + kEmptyQueueWait, false);
    if (waited != WaitResult::kReady && waited != WaitResult::kTimedOut) {
      return StatusAfterWait(waited);
    }
    if (const FT_STATUS status = BytesWaiting(waiting); status != FT_OK) return status;
  }
  count = static_cast<FT_DWORD>(waiting);
  return FT_OK;
}

FT_STATUS SerialPort::Purge(FT_ULONG mask) {
  if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0) return FT_INVALID_PARAMETER;
  Use use(*this);
  if (!use) return use.Refusal();
  const bool rx = (mask & FT_PURGE_RX) != 0;
  const bool tx = (mask & FT_PURGE_TX) != 0;
  if (!rx && !tx) return FT_OK;
  const int queue = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
  if (::tcflush(device_.Get(), queue) != 0) return Failed(errno);
  return FT_OK;
}

FT_STATUS SerialPort::Reset() {
  Use use(*this);
  if (!use) return use.Refusal();
  if (::tcflush(device_.Get(), TCIOFLUSH) != 0) return Failed(errno);
  std::lock_guard lock(lineMutex_);
  return ApplyLine(line_);
}

FT_STATUS SerialPort::SetTimeouts(FT_ULONG readMs, FT_ULONG writeMs) {
  Use use(*this);
  if (!use) return use.Refusal();
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  return FT_OK;
}

FT_STATUS SerialPort::SetBaudRate(FT_ULONG rate) {
  if (rate == 0) return FT_INVALID_BAUD_RATE;
  Use use(*this);
  if (!use) return use.Refusal();
  std::lock_guard lock(lineMutex_);
  LineSettings wanted = line_;
  wanted.baudRate = rate;
  return ChangeLine(wanted);
}

FT_STATUS SerialPort::SetDataCharacteristics(FT_UCHAR wordLength, FT_UCHAR stopBits,
                                             FT_UCHAR parity) {
  if (wordLength != FT_BITS_7 && wordLength != FT_BITS_8) return FT_INVALID_PARAMETER;
  if (stopBits != FT_STOP_BITS_1 && stopBits != FT_STOP_BITS_2) return FT_INVALID_PARAMETER;
  if (parity > FT_PARITY_SPACE) return FT_INVALID_PARAMETER;
  Use use(*this);
  if (!use) return use.Refusal();
  std::lock_guard lock(lineMutex_);
  LineSettings wanted = line_;
  wanted.wordLength = wordLength;
  wanted.stopBits = stopBits;
  wanted.parity = parity;
  return ChangeLine(wanted);
}

FT_STATUS SerialPort::ModemStatus(FT_ULONG& status) {
  status = 0;
  Use use(*this);
  if (!use) return use.Refusal();
  // D2XX's modem status bits: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80. A pty has no modem lines.
  int lines = 0;
  if (::ioctl(device_.Get(), TIOCMGET, &lines) == 0) {
    if (lines & TIOCM_CTS) status |= 0x10;
    if (lines & TIOCM_DSR) status |= 0x20;
    if (lines & TIOCM_RI) status |= 0x40;
    if (lines & TIOCM_CD) status |= 0x80;
  }
  if (const auto counts = platform::CountLineErrors(device_.Get())) {
    std::lock_guard lock(lineMutex_);
    const platform::LineErrorCounts seen = errorsSeen_.value_or(platform::LineErrorCounts{});
    if (counts->overruns > seen.overruns) status |= FT_LINE_STATUS_OVERRUN;
    if (counts->parity > seen.parity) status |= FT_LINE_STATUS_PARITY;
    if (counts->framing > seen.framing) status |= FT_LINE_STATUS_FRAMING;
    if (counts->breaks > seen.breaks) status |= FT_LINE_STATUS_BREAK;
    errorsSeen_ = counts;
  }
  return FT_OK;
}

FT_STATUS SerialPort::SetLatencyTimer(FT_UCHAR milliseconds) {
  if (milliseconds < kLowestLatencyMs) return FT_INVALID_PARAMETER;
  Use use(*this);
  if (!use) return use.Refusal();
  return platform::SetLatencyTimer(device_.Get(), path_, milliseconds)
             ? FT_STATUS{FT_OK}
             : FT_STATUS{FT_NOT_SUPPORTED};
}

FT_STATUS SerialPort::SetFlowControl(FT_USHORT flowControl, FT_UCHAR xon, FT_UCHAR xoff) {
  if (flowControl == FT_FLOW_DTR_DSR) return FT_NOT_SUPPORTED;  // termios has no DTR/DSR flow
  if (flowControl != FT_FLOW_NONE && flowControl != FT_FLOW_RTS_CTS &&
      flowControl != FT_FLOW_XON_XOFF) {
    return FT_INVALID_PARAMETER;
  }
  if (flowControl == FT_FLOW_XON_XOFF && xon == xoff) return FT_INVALID_PARAMETER;
  Use use(*this);
  if (!use) return use.Refusal();
  std::lock_guard lock(lineMutex_);
  LineSettings wanted = line_;
  wanted.flowControl = flowControl;
  wanted.xon = xon;
  wanted.xoff = xoff;
  return ChangeLine(wanted);
}

// Takes `wanted` only when the whole line could be set; otherwise puts the old line back, so a
// refused setting never leaves the port half changed. Called with lineMutex_ held.
FT_STATUS SerialPort::ChangeLine(const LineSettings& wanted) {
  const FT_STATUS status = ApplyLine(wanted);
  if (status == FT_OK) {
    line_ = wanted;
  } else if (!hungUp_) {
    ApplyLine(line_);
  }
  return status;
}

FT_STATUS SerialPort::ApplyLine(const LineSettings& line) {
  termios wanted{};
  if (::tcgetattr(device_.Get(), &wanted) != 0) return Failed(errno);
  SetLineFlags(wanted, line);
  if (::tcsetattr(device_.Get(), TCSANOW, &wanted) != 0) {
    return errno == EINVAL ? FT_STATUS{FT_NOT_SUPPORTED} : Failed(errno);
  }

  auto stick = platform::StickParity::kNone;
  if (line.parity == FT_PARITY_MARK) stick = platform::StickParity::kMark;
  if (line.parity == FT_PARITY_SPACE) stick = platform::StickParity::kSpace;
  const platform::RateResult rate =
      platform::SetRateAndStickParity(device_.Get(), line.baudRate, stick);
  if (rate.error == EINVAL) return FT_INVALID_BAUD_RATE;
  if (rate.error != 0) return Failed(rate.error);
  if (!RateIsClose(rate.actualRate, line.baudRate)) return FT_INVALID_BAUD_RATE;

  // A port may quietly keep a frame of its own (a pty stays at 8 bits without parity); say so
  // rather than report a setting that did not take.
  termios actual{};
  if (::tcgetattr(device_.Get(), &actual) != 0) return Failed(errno);
  return SameFrame(actual, wanted) ? FT_STATUS{FT_OK} : FT_STATUS{FT_NOT_SUPPORTED};
}

}  // namespace dovra::ftd2xx
