// SPDX-License-Identifier: MIT
// The history's place in the settings file that both desktop programs read (dovra/history.conf
// under the user's configuration folder), not in either program's own.
#include "dovra/qt_history_setting.h"

#include <QSettings>
#include <QString>

namespace dovra {
namespace {

const QString kStoreKey = QStringLiteral("store");

QSettings SharedSettings() {
  return QSettings(QStringLiteral("dovra"), QStringLiteral("history"));
}

}  // namespace

std::filesystem::path HistoryStoreSetting() {
  return std::filesystem::path(SharedSettings().value(kStoreKey).toString().toStdU16String());
}

void SetHistoryStoreSetting(const std::filesystem::path& value) {
  QSettings settings = SharedSettings();
  if (value.empty()) {
    settings.remove(kStoreKey);
  } else {
    settings.setValue(kStoreKey, QString::fromStdU16String(value.u16string()));
  }
  settings.sync();
}

}  // namespace dovra
