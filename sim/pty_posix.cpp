// SPDX-License-Identifier: MIT
// POSIX pseudo-terminal, its link, and poll() on it and the stop signals' pipe for dovra-sim.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>

#include "pty.h"

namespace dovra::sim {
namespace {

namespace fs = std::filesystem;

// Wraps a pseudo-terminal, its link and the wait for events in the calls the simulator's loop
// needs. Bytes to and from the reader pass through the master; the slave held here only tells how
// much is unread and which settings the reader chose. Both descriptors are non-blocking, so reads
// and writes return at once and WaitForEvent is the place to sleep. After HangUp both are empty:
// counts and writes give 0, reads give nothing, and the wait watches the stop pipe alone.
Error SystemError(const std::string& what) {
  return ErrnoError(what, errno);
}

// F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
// Close-on-exec is a descriptor flag and needs its own call.
bool SetFlags(int fd, int statusFlags) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | statusFlags) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

struct SpeedName {
  speed_t speed;
  const char* name;
};
constexpr SpeedName kSpeeds[] = {
    {B1200, "1200"},   {B2400, "2400"},     {B4800, "4800"},
    {B9600, "9600"},   {B19200, "19200"},   {B38400, "38400"},
    {B57600, "57600"}, {B115200, "115200"}, {B230400, "230400"},
};

// A rate outside the table, say 460800, gives "other", so the log line still has its usual shape.
const char* SpeedText(speed_t speed) {
  for (const SpeedName& s : kSpeeds) {
    if (s.speed == speed) return s.name;
  }
  return "other";
}

}  // namespace

Result<std::unique_ptr<Pty>> Pty::Open() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY));
  if (!master) return SystemError("cannot create a pseudo-terminal");
  const char* name = nullptr;
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
      !(name = ::ptsname(master.Get())) || !SetFlags(master.Get(), O_NONBLOCK)) {
    return SystemError("cannot set up the pseudo-terminal");
  }
  // ptsname returns a pointer to storage that a later call may overwrite, hence the copy.
  const std::string portPath = name;
  // Opens only after grantpt and unlockpt. O_NOCTTY keeps the port from becoming the simulator's
  // controlling terminal.
  UniqueFd slave(::open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave) return SystemError("cannot open " + portPath);
  // Raw before anyone sees the path: a cooked slave echoes the reader's commands back to it and
  // turns CR, LF and ^C bytes of the memory into something else.
  termios settings{};
  bool raw = ::tcgetattr(slave.Get(), &settings) == 0;
  if (raw) {
    ::cfmakeraw(&settings);
    raw = ::cfsetispeed(&settings, B115200) == 0 && ::cfsetospeed(&settings, B115200) == 0 &&
          ::tcsetattr(slave.Get(), TCSANOW, &settings) == 0;
  }
  if (!raw) return SystemError("cannot make " + portPath + " raw");
  return std::unique_ptr<Pty>(new Pty(std::move(master), std::move(slave), portPath));
}

Pty::Pty(UniqueFd master, UniqueFd slave, std::string portPath)
    : master_(std::move(master)), slave_(std::move(slave)), portPath_(std::move(portPath)) {}

Pty::~Pty() {
  HangUp();
}

std::size_t Pty::Unread() {
  int count = 0;
  if (!slave_ || ::ioctl(slave_.Get(), FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

// May take fewer bytes than offered; the caller must keep the rest, as FlushHeld does by erasing
// only the count returned.
std::size_t Pty::Write(std::span<const std::uint8_t> bytes) {
  if (!master_ || bytes.empty()) return 0;
  for (;;) {
    const ssize_t written = ::write(master_.Get(), bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return 0;  // full (EAGAIN): the bytes stay held and are tried again
  }
}

std::vector<std::uint8_t> Pty::ReadCommands() {
  std::vector<std::uint8_t> commands;
  std::uint8_t chunk[256];
  // Reads until the queue is empty, when the non-blocking read fails with EAGAIN: 600 waiting
  // bytes need at least three chunks.
  while (master_) {
    const ssize_t got = ::read(master_.Get(), chunk, sizeof chunk);
    if (got > 0) {
      commands.insert(commands.end(), chunk, chunk + got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return commands;
}

void Pty::HangUp() {
  slave_.Reset();
  master_.Reset();
}

// Terminal settings belong to the terminal, not to a descriptor, so what the reader sets on its
// own descriptor shows through this one.
std::string Pty::ReaderSettings() const {
  termios settings{};
  if (!slave_ || ::tcgetattr(slave_.Get(), &settings) != 0) return "unknown";
  // CSIZE is a mask of several bits, so the sizes are compared as values, not tested as flags.
  const tcflag_t size = settings.c_cflag & CSIZE;
  const char bits = size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
  const char parity = !(settings.c_cflag & PARENB) ? 'N' : (settings.c_cflag & PARODD) ? 'O' : 'E';
  const char stops = (settings.c_cflag & CSTOPB) ? '2' : '1';
  return std::string(SpeedText(::cfgetospeed(&settings))) + ' ' + bits + parity + stops;
}

std::string StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

Wakeup WaitForEvent(Pty& pty, const StopSignals& signals, std::optional<Clock::time_point> until) {
  int timeout = -1;
  if (until) {
    // Rounded up, as 0.3 ms cut to 0 would make the loop spin until the time came. A time already
    // past gives 0, which polls without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
  }
  pollfd fds[2] = {{signals.WakeFd(), POLLIN, 0}, {pty.master_.Get(), POLLIN, 0}};
  const nfds_t count = pty.IsOpen() ? 2 : 1;
  if (::poll(fds, count, timeout) < 0) {
    // A signal can interrupt poll itself. Unless it was a stop signal, kTime sends the caller
    // round its loop again.
    return signals.Received() ? Wakeup::kStop : Wakeup::kTime;
  }
  // Checked before the reader's bytes, so a stop wins when both are ready.
  if (fds[0].revents != 0 || signals.Received()) return Wakeup::kStop;
  if (count == 2 && (fds[1].revents & POLLIN)) return Wakeup::kCommand;
  return Wakeup::kTime;
}

Result<std::unique_ptr<PortLink>> PortLink::Create(const fs::path& link,
                                                   const std::string& target) {
  std::error_code ec;
  // Looks at the link itself, not its target, so a link to a port that is gone still counts as a
  // link and may be replaced.
  const fs::file_status status = fs::symlink_status(link, ec);
  if (fs::exists(status) && !fs::is_symlink(status)) {
    return Error{link.string() + " exists and is not a symbolic link; not replacing it"};
  }
  // A stale link from an earlier run is replaced in one step, never left missing.
  fs::path temp = link;
  // Next to the final name, so the rename stays within one directory; the process id keeps two
  // simulators from sharing a temporary name.
  temp += ".dovra-sim-" + std::to_string(::getpid());
  fs::remove(temp, ec);
  fs::create_symlink(target, temp, ec);
  if (!ec) fs::rename(temp, link, ec);
  if (ec) {
    // The message is built first because the clean-up below overwrites ec.
    const Error error{"cannot make the link " + link.string() + ": " + ec.message()};
    fs::remove(temp, ec);
    return error;
  }
  return std::unique_ptr<PortLink>(new PortLink(link, target));
}

// A later run given the same link path may have pointed it at its own port; comparing the target
// leaves that link alone.
PortLink::~PortLink() {
  std::error_code ec;
  if (fs::read_symlink(link_, ec) == target_ && !ec) fs::remove(link_, ec);
}

}  // namespace dovra::sim
