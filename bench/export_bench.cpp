// SPDX-License-Identifier: MIT
// The CSV export of a full, wrapped logger image into a new temporary file, against one fwrite
// of as many bytes into such a file (the limit). Prints figures only.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "dovra/csv_export.h"
#include "dovra/image_generator.h"

namespace {

const dovra::MemoryImage& Image() {
  static const dovra::MemoryImage image = dovra::GenerateLoggerImage(1);
  return image;
}

const std::string& CsvText() {
  static const std::string text = dovra::FormatCsv(Image());
  return text;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(CsvText().size()));
  state.counters["csv_bytes"] = static_cast<double>(CsvText().size());
}

void BM_ExportCsv(benchmark::State& state) {
  for (auto _ : state) {
    dovra::FilePtr out(std::tmpfile());
    auto result = dovra::ExportCsv(Image(), std::move(out));
    benchmark::DoNotOptimize(result);
  }
  SetBytes(state);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

void BM_FormatCsvOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dovra::FormatCsv(Image()));
  SetBytes(state);
}
BENCHMARK(BM_FormatCsvOnly)->Unit(benchmark::kMillisecond);

void BM_FwriteLimit(benchmark::State& state) {
  const std::string& text = CsvText();
  for (auto _ : state) {
    std::FILE* out = std::tmpfile();
    benchmark::DoNotOptimize(std::fwrite(text.data(), 1, text.size(), out));
    std::fclose(out);
  }
  SetBytes(state);
}
BENCHMARK(BM_FwriteLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
