// SPDX-License-Identifier: MIT
// The viewer's view of the table of texts.
#include "dovra/viewer_texts.h"

#include <QRegularExpression>

#include "dovra/qt_language.h"

namespace dovra::view {

Language LanguageFromEnvironment() {
  return ChooseQtLanguage("dovra-view");
}

QString Text(const Texts& texts, TextId id) {
  static const QRegularExpression placeholder(QStringLiteral("\\{([1-9])\\}"));
  const std::string_view text = texts.Get(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .replace(placeholder, QStringLiteral("%\\1"));
}

}  // namespace dovra::view
