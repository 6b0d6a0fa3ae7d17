// SPDX-License-Identifier: MIT
// libFuzzer target for the night's two readers. Any bytes, read as a CSV text, give a night or
// a message, never a crash; read as a memory image (padded or cut), the image and its CSV text
// give the same night and the same summary, whose events keep the method's bounds.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "csv_invariants.h"
#include "dovra/night.h"
#include "dovra/night_summary.h"

namespace {

// ODI4 never exceeds ODI3, a counted event lasts 10 to 120 s and a prolonged one longer.
void CheckEvents(const dovra::NightSummary& summary) {
  for (const dovra::RecordingSummary& s : summary.recordings) {
    bool sound = !s.desat3 || !s.desat4 || *s.desat4 <= *s.desat3;
    for (const dovra::Desaturation& e : s.events) {
      const std::int64_t length = e.LengthSeconds();
      sound &= e.kind == dovra::EventKind::kProlonged ? length > dovra::kLongestEventSeconds
                                                      : length >= dovra::kShortestEventSeconds &&
                                                            length <= dovra::kLongestEventSeconds;
    }
    if (!sound) {
      std::fprintf(stderr, "recording %d: an event outside the method's bounds\n", s.index);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const dovra::Result<dovra::Night> asCsv = dovra::NightFromCsv(text);
  if (asCsv) {
    for (const dovra::Recording& r : asCsv->recordings) {
      if (r.records.empty()) {
        std::fprintf(stderr, "a recording without records was read from a CSV\n");
        std::abort();
      }
    }
    CheckEvents(dovra::Summarize(*asCsv));
  } else if (asCsv.message().rfind("line ", 0) != 0) {
    std::fprintf(stderr, "a CSV message without its line: %s\n", asCsv.message().c_str());
    std::abort();
  }

  static const auto image = std::make_unique<dovra::MemoryImage>();
  dovra::test::FillImageFromBytes({data, size}, *image);
  const dovra::Night fromImage = dovra::NightFromImage(*image);
  const dovra::Result<dovra::Night> fromCsv = dovra::NightFromCsv(dovra::FormatCsv(*image));
  if (!fromCsv || !(*fromCsv == fromImage) ||
      dovra::SummaryJson(dovra::Summarize(*fromCsv)) !=
          dovra::SummaryJson(dovra::Summarize(fromImage))) {
    std::fprintf(stderr, "the image and its CSV give different nights: %s\n",
                 fromCsv ? "models differ" : fromCsv.message().c_str());
    std::abort();  // libFuzzer saves the input as a crash artifact
  }
  return 0;
}
