// SPDX-License-Identifier: MIT
// The night of a full, wrapped logger image (every one of the 62336 records in use): reading
// the model, the summary, and every export, each alone and all of them into real files.
// Prints figures only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "dovra/image_generator.h"
#include "dovra/night.h"
#include "dovra/night_edf.h"
#include "dovra/night_export.h"
#include "dovra/night_summary.h"

namespace {

namespace fs = std::filesystem;

const dovra::MemoryImage& Image() {
  static const dovra::MemoryImage image = dovra::GenerateLoggerImage(1);
  return image;
}

const dovra::Night& TheNight() {
  static const dovra::Night night = dovra::NightFromImage(Image());
  return night;
}

void Counters(benchmark::State& state) {
  std::size_t records = 0;
  for (const auto& r : TheNight().recordings) records += r.records.size();
  state.counters["records"] = static_cast<double>(records);
  state.counters["recordings"] = static_cast<double>(TheNight().recordings.size());
}

// A scratch folder for the files, emptied after each pass.
class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("dovra-bench-night-" + std::to_string(getpid()))) {
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }
  void Empty() {
    for (const auto& e : fs::directory_iterator(path_)) fs::remove_all(e.path());
  }

 private:
  fs::path path_;
};

void BM_NightFromImage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dovra::NightFromImage(Image()));
  Counters(state);
}
BENCHMARK(BM_NightFromImage)->Unit(benchmark::kMillisecond);

// What `dovra-cli summary` does after reading the file: the model and all its figures.
void BM_Summary(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(dovra::SummaryJson(dovra::Summarize(dovra::NightFromImage(Image()))));
  }
  Counters(state);
}
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);

void BM_TimelineText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dovra::TimelineCsv(TheNight()));
  Counters(state);
}
BENCHMARK(BM_TimelineText)->Unit(benchmark::kMillisecond);

void BM_OscarBytes(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& r : TheNight().recordings) benchmark::DoNotOptimize(dovra::OscarFiles(r));
  }
  Counters(state);
}
BENCHMARK(BM_OscarBytes)->Unit(benchmark::kMillisecond);

void BM_EdfFiles(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dovra::ExportEdf(TheNight(), folder.Path()));
    state.PauseTiming();
    folder.Empty();
    state.ResumeTiming();
  }
  Counters(state);
}
BENCHMARK(BM_EdfFiles)->Unit(benchmark::kMillisecond);

// What `dovra-cli export --timeline --edf --oscar` does after reading the file, files made
// durable on disk included; with edf:0 the same without EDF+, so that what EDFlib's own
// writing (one write call a data record) costs shows as the difference.
void BM_AllExports(benchmark::State& state) {
  const bool withEdf = state.range(0) != 0;
  Folder folder;
  for (auto _ : state) {
    const dovra::Night night = dovra::NightFromImage(Image());
    benchmark::DoNotOptimize(dovra::WriteTimeline(night, folder.Path() / "timeline.csv"));
    if (withEdf) benchmark::DoNotOptimize(dovra::ExportEdf(night, folder.Path() / "edf"));
    benchmark::DoNotOptimize(dovra::ExportOscar(night, folder.Path() / "oscar"));
    state.PauseTiming();
    folder.Empty();
    state.ResumeTiming();
  }
  Counters(state);
}
BENCHMARK(BM_AllExports)
    ->ArgName("edf")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
