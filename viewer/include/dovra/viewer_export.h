// SPDX-License-Identifier: MIT
// The night library's exports (EDF+, OSCAR, timeline CSV) as the viewer's File menu offers them.
#pragma once

#include <filesystem>

#include "dovra/night_export.h"
#include "dovra/night_view.h"
#include "dovra/result.h"

namespace dovra::view {

enum ExportKind { kExportEdf, kExportOscar, kExportTimeline };

// EDF and OSCAR write into the folder `target`, asking `mayReplace` first when they would replace
// files there; the timeline is the file `target` (its file dialog asks). Every file is replaced
// only once complete.
Result<ExportReport> ExportNight(const NightView& night, ExportKind kind,
                                 const std::filesystem::path& target,
                                 const ReplaceQuestion& mayReplace = {});

// EDF+ through the night library where it was built with EDFlib; an error naming what is
// missing otherwise (one of two files, chosen by the build).
Result<ExportReport> ExportEdfFiles(const Night& night, const std::filesystem::path& folder,
                                    const ReplaceQuestion& mayReplace,
                                    const std::vector<FileRole>& others);

}  // namespace dovra::view
