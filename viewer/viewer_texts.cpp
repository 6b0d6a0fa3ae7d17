// SPDX-License-Identifier: MIT
// The viewer's view of the table of texts.
#include "dovra/viewer_texts.h"

#include <QRegularExpression>

#include "dovra/qt_language.h"
#include "dovra/replacing_file.h"

namespace dovra::view {

namespace {
// Set once at start-up, before any window exists, and only read after.
Language g_language = Language::kEnglish;
}  // namespace

Language LanguageFromEnvironment() {
  return ChooseQtLanguage("dovra-view");
}

void SetLanguage(Language language) {
  g_language = language;
  SetFileMessageLanguage(language);
}

Language CurrentLanguage() {
  return g_language;
}

QString Text(TextId id) {
  static const QRegularExpression placeholder(QStringLiteral("\\{([1-9])\\}"));
  const std::string_view text = Texts(g_language).Get(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .replace(placeholder, QStringLiteral("%\\1"));
}

}  // namespace dovra::view
