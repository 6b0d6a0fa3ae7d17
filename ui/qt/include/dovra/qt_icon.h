// SPDX-License-Identifier: MIT
// A program's window icon from PNGs, so that it shows without Qt's SVG plug-in.
#pragma once

#include <QIcon>
#include <QString>

namespace dovra {

// The desktop theme's icon `name` where one is installed, else every PNG under ":/icons" in the
// program's resources (one a size).
QIcon ProgramIcon(const QString& name);

}  // namespace dovra
