// The exports of the night library (EDF+, OSCAR, timeline CSV) as the viewer's File menu offers
// them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dovra/night_view.h"
#include "dovra/result.h"

namespace dovra::view {

enum ExportKind { kExportEdf, kExportOscar, kExportTimeline };

struct ExportReport {
  std::vector<std::string> written;  // the files written
  std::vector<std::string> skipped;  // recordings left out, and why
};

// EDF and OSCAR write into the folder `target`; the timeline is the file `target`.
Result<ExportReport> ExportNight(const NightView& night, ExportKind kind,
                                 const std::filesystem::path& target);

}  // namespace dovra::view
