// SPDX-License-Identifier: MIT
// The resources hold the sizes tools/make-png-icons.sh renders.
#include "dovra/qt_icon.h"

#include <QDir>

namespace dovra {

QIcon ProgramIcon(const QString& name) {
  QIcon fromResources;
  const QDir icons(QStringLiteral(":/icons"));
  for (const QString& file : icons.entryList({QStringLiteral("*.png")}, QDir::Files)) {
    fromResources.addFile(icons.filePath(file));
  }
  return QIcon::fromTheme(name, fromResources);
}

}  // namespace dovra
