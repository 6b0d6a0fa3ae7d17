// SPDX-License-Identifier: MIT
// Language choice on Qt: the locale's interface languages, the fonts, and qtbase's catalogue.
#include "dovra/qt_language.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "dovra/qt_text.h"

namespace dovra {

bool FontsCanDraw(const QStringList& texts) {
  QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
  families.prepend(QApplication::font().family());
  for (const QString& family : families) {
    const QFontMetrics metrics{QFont(family)};
    bool all = true;
    for (const QString& text : texts) {
      for (const char32_t c : text.toUcs4()) {
        if (c > 0x7F && !metrics.inFontUcs4(c)) {
          all = false;
          break;
        }
      }
      if (!all) break;
    }
    if (all) return true;
  }
  return false;
}

Language ChooseQtLanguage(const std::string& program) {
  const QStringList ui = QLocale::system().uiLanguages();
  const QByteArray tag = ui.isEmpty() ? QByteArray() : ui.constFirst().toUtf8();
  const Language chosen =
      ChooseLanguage(std::getenv(kLanguageVariable),
                     std::string_view(tag.constData(), static_cast<std::size_t>(tag.size())));
  if (chosen != Language::kJapanese) return chosen;
  QStringList japanese;
  for (const TextEntry& entry : TextTable()) japanese << QString::fromUtf8(entry.japanese);
  if (FontsCanDraw(japanese)) return chosen;
  const std::string warning = program +
                              ": no installed font draws Japanese, so the texts are in English "
                              "(on Debian: apt install fonts-vlgothic)\n";
  std::fputs(warning.c_str(), stderr);
  return Language::kEnglish;
}

void InstallQtTranslations(QApplication& app, QTranslator& translator, Language language) {
  if (language != Language::kJapanese) return;
  if (translator.load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(&translator);
  }
}

}  // namespace dovra
