// SPDX-License-Identifier: MIT
// What one read cannot see: every single-byte inversion of the sample memory, single-bit errors
// and a lost byte with a doubled one later, each applied to the memory as a read would bring it
// and sorted by what follows: the CSV stays the same, the image check sees it (so the reader
// reads again), or a wrong CSV is written that no check sees. Prints figures only.
//   bench_line_faults [--threads N] [--stride N]
// --stride N takes the bit errors and the lost-and-doubled bytes at every N-th offset only (all
// of them by default, some 40 s on 6 threads); the inversions are always taken at every offset.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dovra/csv_export.h"
#include "dovra/image_check.h"
#include "dovra/image_generator.h"

namespace {

using dovra::kImageSize;
using dovra::MemoryImage;

// The memory of samples/sample-memory.bin.
constexpr std::uint32_t kSampleSeed = 1;
// How far after the lost byte the doubled one comes.
constexpr std::size_t kDoubledAfter = 100;

struct Tally {
  std::atomic<std::size_t> sameCsv{0};
  std::atomic<std::size_t> checkSees{0};
  std::atomic<std::size_t> silentlyWrong{0};
  std::size_t Total() const { return sameCsv + checkSees + silentlyWrong; }
};

// Makes fault `index` of a kind in `read` (a copy of the memory).
using Fault = std::function<void(std::size_t index, MemoryImage& read)>;

void Classify(const std::string& csv, const MemoryImage& read, Tally& tally) {
  if (!dovra::CheckImageStructure(read)) {
    ++tally.checkSees;
  } else if (dovra::FormatCsv(read) == csv) {
    ++tally.sameCsv;
  } else {
    ++tally.silentlyWrong;
  }
}

void Run(const char* name, const MemoryImage& memory, const std::string& csv, std::size_t count,
         const Fault& fault, unsigned threads) {
  Tally tally;
  std::atomic<std::size_t> next{0};
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) {
        MemoryImage read = memory;
        fault(i, read);
        Classify(csv, read, tally);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const auto share = [&](std::size_t n) {
    return 100.0 * static_cast<double>(n) / static_cast<double>(tally.Total());
  };
  std::printf(
      "%-48s %8zu cases: same CSV %6.2f%%, check sees %6.2f%%, wrong CSV unseen %6.2f%% "
      "(%zu)  [%.1f s]\n",
      name, tally.Total(), share(tally.sameCsv), share(tally.checkSees), share(tally.silentlyWrong),
      tally.silentlyWrong.load(), seconds);
}

unsigned NumberOption(int argc, char** argv, const char* option, unsigned fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) {
      return static_cast<unsigned>(std::max(1L, std::strtol(argv[i + 1], nullptr, 10)));
    }
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads =
      NumberOption(argc, argv, "--threads", std::min(6u, std::thread::hardware_concurrency()));
  const std::size_t stride = NumberOption(argc, argv, "--stride", 1);
  const std::string where = stride == 1 ? "every" : "every " + std::to_string(stride) + ".";
  const MemoryImage memory = dovra::GenerateLoggerImage(kSampleSeed);
  const std::string csv = dovra::FormatCsv(memory);
  std::printf("sample memory (seed %u), %u threads; one read, no line error reported\n",
              kSampleSeed, threads);

  Run(
      "one byte inverted, every offset", memory, csv, kImageSize,
      [](std::size_t i, MemoryImage& read) { read[i] ^= 0xFF; }, threads);

  const std::size_t bitOffsets = (kImageSize + stride - 1) / stride;
  Run(("one bit flipped, every bit of " + where + " byte").c_str(), memory, csv, bitOffsets * 8,
      [stride](std::size_t i, MemoryImage& read) {
        read[(i / 8) * stride] ^= static_cast<std::uint8_t>(1u << (i % 8));
      },
      threads);

  const std::size_t lossOffsets = (kImageSize - kDoubledAfter + stride - 1) / stride;
  Run(("a byte lost, one doubled " + std::to_string(kDoubledAfter) + " later, " + where + " offset")
          .c_str(),
      memory, csv, lossOffsets,
      [stride, &memory](std::size_t i, MemoryImage& read) {
        const std::size_t lost = i * stride;
        // Bytes lost+1 .. lost+100 move one back; the last of them comes twice.
        for (std::size_t k = lost; k < lost + kDoubledAfter; ++k) read[k] = memory[k + 1];
        read[lost + kDoubledAfter] = memory[lost + kDoubledAfter];
      },
      threads);
  return 0;
}
