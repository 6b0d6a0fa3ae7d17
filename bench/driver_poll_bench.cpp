// SPDX-License-Identifier: MIT
// The processor share of a reader that polls FT_GetQueueStatus with no pause, as the transfer
// loop does, while bytes trickle in at 115200 baud (11520 bytes/s) over a pseudo-terminal.
// Usage: bench_driver_poll [--seconds S | --download]   (default 5 s per delivery pattern;
// --download moves one whole 131072-byte memory, 11.4 s, per pattern)
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dovra/ftd2xx.h"
#include "dovra/memory_image.h"
#include "dovra/unique_fd.h"

namespace {

using dovra::UniqueFd;

constexpr double kBytesPerSecond = 11520.0;  // 115200 baud, 8N1: ten bits a byte
constexpr FT_DWORD kLargestRead = 600;       // the transfer loop's read size
constexpr double kMemoryBytes = static_cast<double>(dovra::kImageSize);  // one whole memory

// Adds user and system time, since polling spends much of its cost inside system calls. With
// RUSAGE_THREAD only the calling thread counts, which keeps the work of the Feed thread out of the
// poller's figure.
double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void SleepUntil(const timespec& when) {
  // clock_nanosleep returns the error number itself. As the deadline is absolute, sleeping again
  // after a signal does not lengthen the wait.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
  }
}

// Both nanosecond parts are below one second, so a single carry is enough: 999500000 ns plus 1 ms
// gives 1000500000, stored as 500000 ns and one more second. Expects seconds not to be negative.
timespec After(const timespec& start, double seconds) {
  const auto ns = static_cast<long long>(seconds * 1e9);
  timespec t = start;
  t.tv_sec += static_cast<time_t>(ns / 1000000000);
  t.tv_nsec += static_cast<long>(ns % 1000000000);
  if (t.tv_nsec >= 1000000000) {
    t.tv_nsec -= 1000000000;
    ++t.tv_sec;
  }
  return t;
}

enum class Delivery { kPackets, kBytes, kSilent };

// Plays the logger: `total` bytes at the line's pace, on absolute deadlines, either in 1 ms
// packets (as an FTDI adapter with a 1 ms latency timer hands them over) or byte by byte.
void Feed(int master, std::size_t total, Delivery delivery) {
  const bool packets = delivery == Delivery::kPackets;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  std::vector<unsigned char> chunk;
  std::size_t sent = 0;
  for (long tick = 1; sent < total; ++tick) {
    // Deadlines count from the start, so a late wake-up is caught up by the next ticks and does
    // not slow the average rate. Byte by byte, they lie about 86.8 µs apart.
    const double at = packets ? static_cast<double>(tick) * 1e-3
                              : static_cast<double>(sent + 1) / kBytesPerSecond;
    SleepUntil(After(start, at));
    // The running total is rounded, not each packet, so no error builds up: 11.52 gives 12 bytes
    // due at tick 1, 23.04 gives 23 at tick 2, hence packets of 12 and then 11 bytes.
    const std::size_t due =
        packets ? std::min(total, static_cast<std::size_t>(std::llround(at * kBytesPerSecond)))
                : sent + 1;
    chunk.resize(due - sent);
    // Each byte is the low eight bits of its position in the stream, the same pattern Run checks
    // against.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(sent + i);
    std::size_t done = 0;
    // A write may accept only part of the chunk; the rest follows from where it stopped.
    while (done < chunk.size()) {
      const ssize_t n = ::write(master, chunk.data() + done, chunk.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    sent = due;
  }
}

struct Figures {
  double wallSeconds = 0;
  double pollerCpuSeconds = 0;
  std::size_t bytes = 0;
  // Counts status queries, including those that find nothing waiting.
  long passes = 0;
  bool ok = false;
};

Figures Run(double seconds, Delivery delivery) {
  Figures f;
  const UniqueFd masterFd(::posix_openpt(O_RDWR | O_NOCTTY));
  const int master = masterFd.Get();
  // Returning early leaves ok false, which main turns into exit status 1.
  if (!masterFd || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return f;
  const std::string path = ::ptsname(master);
  const UniqueFd slave(::open(path.c_str(), O_RDWR | O_NOCTTY));
  // The pattern runs through all byte values, so the terminal must be raw: by default it would
  // turn 13 into 10, act on control characters and hold input back until a line ends.
  termios raw{};
  ::tcgetattr(slave.Get(), &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave.Get(), TCSANOW, &raw);
  ::setenv("DOVRA_D2XX_PORTS", path.c_str(), 1);

  FT_HANDLE h = nullptr;
  if (FT_Open(0, &h) != FT_OK) return f;
  FT_SetTimeouts(h, 300, 300);
  FT_SetBaudRate(h, 115200);
  FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);

  const bool silent = delivery == Delivery::kSilent;
  // A silent run sends nothing, so Feed returns at once and the polling loop ends by the clock
  // instead of by byte count.
  const auto total = silent ? 0 : static_cast<std::size_t>(std::llround(seconds * kBytesPerSecond));
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<unsigned char> buffer(kLargestRead);
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
  std::thread device(Feed, master, total, delivery);
  f.ok = true;
  while (silent ? std::chrono::steady_clock::now() < end : f.bytes < total) {
    ++f.passes;
    FT_DWORD waiting = 0;
    if (FT_GetQueueStatus(h, &waiting) != FT_OK) {
      f.ok = false;
      break;
    }
    if (waiting == 0) continue;
    FT_DWORD got = 0;
    // Asking for no more than is already queued keeps the read from waiting out its 300 ms
    // timeout.
    FT_Read(h, buffer.data(), std::min(waiting, kLargestRead), &got);
    for (FT_DWORD i = 0; i < got; ++i) {
      // One mismatch keeps ok false for the rest of the run. A lost byte shows too, because it
      // shifts the later ones against their positions.
      f.ok = f.ok && buffer[i] == static_cast<unsigned char>(f.bytes + i);
    }
    f.bytes += got;
  }
  // Both figures are taken before the join, so waiting for the feeder is not measured.
  f.pollerCpuSeconds = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
  f.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Feed writes to the master descriptor, so it has to finish before masterFd closes it on return.
  device.join();
  FT_Close(h);
  return f;
}

void Report(const char* pattern, const Figures& f) {
  std::printf("%-22s %6.2f s  %7zu bytes  %8.0f passes/s  poller CPU %5.2f%% of one core%s\n",
              pattern, f.wallSeconds, f.bytes, static_cast<double>(f.passes) / f.wallSeconds,
              100.0 * f.pollerCpuSeconds / f.wallSeconds, f.ok ? "" : "  (DATA WRONG)");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5.0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  // A separate pass lets --download win over --seconds in either order.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--download") == 0) seconds = kMemoryBytes / kBytesPerSecond;
  }
  // Also catches text that is not a number, for which atof gives 0.
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [--seconds S | --download]\n", argv[0]);
    return 2;
  }
  std::printf("FT_GetQueueStatus polled with no pause, data at %.0f bytes/s (goal: below 3%%)\n",
              kBytesPerSecond);
  const Figures packets = Run(seconds, Delivery::kPackets);
  Report("1 ms packets", packets);
  const Figures bytes = Run(seconds, Delivery::kBytes);
  Report("byte by byte", bytes);
  const Figures silent = Run(seconds, Delivery::kSilent);
  Report("silent line", silent);
  return packets.ok && bytes.ok && silent.ok ? 0 : 1;
}
