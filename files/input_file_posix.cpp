// SPDX-License-Identifier: MIT
// POSIX side of reading an input: opened without waiting (a FIFO without a writer would block
// the open itself), then read in waits of a few milliseconds that look for a stop request.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dovra/input_file.h"
#include "dovra/replacing_file.h"
#include "dovra/unique_fd.h"

namespace dovra {

namespace {

constexpr int kWaitStepMs = 50;  // how often a wait for bytes looks for a stop
constexpr std::size_t kReadChunk = 65536;

Error CannotRead(const std::filesystem::path& path, int err) {
  return ErrnoError(PathText(path) + ": cannot read", err, ErrorCode::kCannotRead);
}

// Waits until `fd` has bytes (or an end, or an error, which the read then says), or a stop.
Status WaitReadable(int fd, const std::filesystem::path& path) {
  for (;;) {
    if (OutputStopRequested()) {
      return Error{PathText(path) + ": cannot read: the wait was ended by a stop signal",
                   ErrorCode::kCannotRead};
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kWaitStepMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return {};
  }
}

}  // namespace

Result<std::string> ReadInputFile(const std::filesystem::path& path, std::size_t largest,
                                  std::string_view tooLarge) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return ErrnoError(PathText(path) + ": cannot open", errno, ErrorCode::kCannotRead);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return CannotRead(path, errno);
  if (S_ISDIR(st.st_mode)) return Error{PathText(path) + ": is a folder", ErrorCode::kCannotRead};
  const Error large{PathText(path) + ": " + std::string(tooLarge), ErrorCode::kBadInput};
  const bool regular = S_ISREG(st.st_mode);
  if (regular && static_cast<std::uintmax_t>(st.st_size) > largest) return large;
  std::string bytes;
  std::size_t got = 0;
  for (;;) {
    // A FIFO's read gives 0 before its writer has come as after it has gone: wait for it
    // first. On Linux a FIFO that no writer has opened yet is not ready; once its writers have
    // come and gone, it is, and reads as ended.
    if (!regular) {
      if (Status ready = WaitReadable(fd.Get(), path); !ready) return ready.error();
    }
    if (bytes.size() < got + kReadChunk) bytes.resize(got + kReadChunk);
    // One byte past the bound tells a file that is too long from one that ends there.
    const std::size_t room = std::min(kReadChunk, largest + 1 - got);
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, room);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      if (got > largest) return large;
      continue;
    }
    if (n == 0) break;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return CannotRead(path, errno);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace dovra
