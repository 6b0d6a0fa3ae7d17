// SPDX-License-Identifier: MIT
// termios and poll(), with every wait bounded by a deadline.
#include "port_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace dovra::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Result<std::unique_ptr<PortClient>> PortClient::Open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return ErrnoError(path, errno);
  termios settings{};
  if (::tcgetattr(fd.Get(), &settings) != 0) return Error{path + ": not a terminal"};
  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  settings.c_cflag |= CLOCAL | CREAD;
  ::tcsetattr(fd.Get(), TCSANOW, &settings);
  return std::unique_ptr<PortClient>(new PortClient(std::move(fd)));
}

bool PortClient::Send(std::uint8_t command) {
  return ::write(fd_.Get(), &command, 1) == 1;
}

std::size_t PortClient::Waiting() const {
  int count = 0;
  return ::ioctl(fd_.Get(), FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count)
                                                                : 0;
}

void PortClient::Purge() {
  ::tcflush(fd_.Get(), TCIFLUSH);
}

bool PortClient::ReadSome(milliseconds wait) {
  pollfd p{fd_.Get(), POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t got = ::read(fd_.Get(), chunk, sizeof chunk);
  if (got > 0) {
    received_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  // A pty whose other end has closed reports POLLHUP, then EIO or end of file on read.
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) hungUp_ = true;
  return false;
}

bool PortClient::ReadUntil(std::size_t total, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (received_.size() < total && !hungUp_ && Clock::now() < deadline) {
    ReadSome(milliseconds(MillisLeft(deadline)));
  }
  return received_.size() >= total;
}

void PortClient::ReadUntilQuiet(milliseconds quiet, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto lastByte = Clock::now();
  while (!hungUp_ && Clock::now() < deadline) {
    const auto quietEnd = lastByte + quiet;
    if (Clock::now() >= quietEnd) return;
    if (ReadSome(milliseconds(MillisLeft(std::min(quietEnd, deadline))))) lastByte = Clock::now();
  }
}

bool PortClient::WaitForWaiting(std::size_t count, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (Waiting() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

}  // namespace dovra::test
