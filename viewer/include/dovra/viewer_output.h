// SPDX-License-Identifier: MIT
// The viewer's output files (PDF reports, PNG pictures) go through the same replace-when-complete
// file as the CSV: the chosen file changes only once the whole new content is on disk.
#pragma once

#include <QByteArray>
#include <filesystem>

#include "dovra/result.h"

namespace dovra::view {

Status WriteFileReplacing(const std::filesystem::path& target, const QByteArray& bytes);

}  // namespace dovra::view
