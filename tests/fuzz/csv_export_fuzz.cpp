// SPDX-License-Identifier: MIT
// libFuzzer target: any input, padded or cut to one memory image, must export to a CSV text
// that keeps every rule of CheckExport, with no crash and no sanitizer report.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "csv_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The image gets a heap block of its own, so that any read past its end hits ASan's red zone.
  static const auto image = std::make_unique<dovra::MemoryImage>();
  dovra::test::FillImageFromBytes({data, size}, *image);
  const std::string broken = dovra::test::CheckExport(*image);
  if (!broken.empty()) {
    std::fprintf(stderr, "CSV export rule broken: %s\n", broken.c_str());
    std::abort();  // libFuzzer saves the input as a crash artifact
  }
  return 0;
}
