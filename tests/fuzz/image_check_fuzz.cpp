// SPDX-License-Identifier: MIT
// libFuzzer target: the structure check over any input, padded or cut to one memory image,
// with no crash and no sanitizer report, and a flaw that names an offset inside the image.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "csv_invariants.h"
#include "dovra/image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The image gets a heap block of its own, so that any read past its end hits ASan's red zone.
  static const auto image = std::make_unique<dovra::MemoryImage>();
  dovra::test::FillImageFromBytes({data, size}, *image);
  const dovra::ImageCheck check = dovra::CheckImageStructure(*image);
  if (check.offset >= image->size() || (check && check.offset != 0)) {
    std::fprintf(stderr, "structure check: flaw %d at %zu\n", static_cast<int>(check.flaw),
                 check.offset);
    std::abort();  // libFuzzer saves the input as a crash artifact
  }
  return 0;
}
