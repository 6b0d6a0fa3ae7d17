// SPDX-License-Identifier: MIT
// posix_openpt and friends; the test keeps a slave descriptor too, so the pair stays alive
// whatever the driver opens and closes.
#include "pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace dovra::test {

Pty::Pty() {
  master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int master = master_.Get();
  // The slave cannot be opened until grantpt and unlockpt have both succeeded, so they come before
  // the open below.
  if (!master_ || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("cannot create a pseudo-terminal");
  }
  // ptsname returns a static buffer that a later call may overwrite, so the name is copied.
  path_ = ::ptsname(master);
  slave_.Reset(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios raw{};
  if (!slave_ || ::tcgetattr(slave_.Get(), &raw) != 0) throw std::runtime_error("no pty slave");
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_.Get(), TCSANOW, &raw);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

// The master is non-blocking, so a write may take only part of the bytes; the loop goes on from
// `done`, and waits up to 100 ms at a time while the queue is full.
void Pty::Send(const Bytes& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_.Get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd fd{master_.Get(), POLLOUT, 0};
      ::poll(&fd, 1, 100);
    } else if (!(n < 0 && errno == EINTR)) {
      throw std::runtime_error("cannot write to the pty master");
    }
  }
}

Bytes Pty::Receive(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Bytes got;
  std::uint8_t buffer[4096];
  while (got.size() < count) {
    // Never asks for more than is still missing, so later bytes stay queued for the next call: for
    // 5000 bytes, at most 4096, then the rest.
    const ssize_t n = ::read(master_.Get(), buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) {
      got.insert(got.end(), buffer, buffer + n);
      // Skips the deadline check, so bytes already queued are taken even with a zero timeout.
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{master_.Get(), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
  return got;
}

void Pty::Unplug() {
  master_.Reset();
}

Bytes Pattern(std::size_t count, std::uint8_t start) {
  Bytes bytes(count);
  // The cast wraps: from `start` 250, index 6 gives 256, stored as 0.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(start + i);
  return bytes;
}

}  // namespace dovra::test
