// SPDX-License-Identifier: MIT
// dovra-sim at the logger's own rate, as a reader sees it: the paced byte rate against the line's
// 11520 bytes/s, the wait for the first byte, and the simulator's share of a processor.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "dovra/logger_commands.h"
#include "dovra/memory_image.h"
#include "port_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// RUSAGE_CHILDREN covers only children that have ended and been waited for, summed over the whole
// process. A caller therefore needs a value from before the child started and one from after it
// was stopped.
double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_PacedDownload(benchmark::State& state) {
  const auto baud = static_cast<double>(state.range(0));
  for (auto _ : state) {
    const double cpuBefore = ChildCpuSeconds();
    auto started = dovra::test::ChildProcess::Start(
        {DOVRA_SIM_PATH, "--baud", std::to_string(state.range(0)), "--timeout", "300"});
    if (!started) {
      state.SkipWithError(started.message().c_str());
      return;
    }
    const auto sim = std::move(started).value();
    const auto path = sim->ReadLine(30s);
    // A missing port line becomes an error Result, so it takes the same exit below as a failed
    // open.
    auto opened = path ? dovra::test::PortClient::Open(*path)
                       : dovra::Result<std::unique_ptr<dovra::test::PortClient>>(
                             dovra::Error{"dovra-sim printed no port"});
    if (!opened) {
      state.SkipWithError(opened.message().c_str());
      return;
    }
    const std::unique_ptr<dovra::test::PortClient> port = std::move(opened).value();
    // Timing starts just before the command, which leaves the simulator's startup out.
    const auto sent = Clock::now();
    port->Send(dovra::kStartCommand);
    port->ReadUntil(1, 30s);
    const auto first = Clock::now();
    if (!port->ReadUntil(dovra::kImageSize, 300s)) {
      state.SkipWithError("the download did not complete");
      return;
    }
    const auto last = Clock::now();
    // Has to come before the second ChildCpuSeconds call, or the simulator's time would be missing
    // from the difference.
    sim->Stop();
    const double took = Seconds(last - sent);
    state.SetIterationTime(took);
    // The span from first to last byte holds one interval fewer than there are bytes, hence the
    // minus one; the initial wait is reported separately.
    state.counters["bytes_per_s"] = double(dovra::kImageSize - 1) / Seconds(last - first);
    // Ten bits a byte on the line: 115200 baud gives 11520.
    state.counters["line_bytes_per_s"] = baud / 10;
    state.counters["first_byte_ms"] = 1000 * Seconds(first - sent);
    state.counters["sim_cpu_pct"] = 100 * (ChildCpuSeconds() - cpuBefore) / took;
  }
}
// Manual time makes the benchmark report the value from SetIterationTime. One iteration is enough,
// as the counters are overwritten on each pass, not averaged.
BENCHMARK(BM_PacedDownload)->Arg(115200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
