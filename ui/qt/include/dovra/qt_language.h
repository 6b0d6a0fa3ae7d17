// SPDX-License-Identifier: MIT
// The interface language of the Qt program, chosen once at start-up, and Qt's own texts (file
// dialog, standard buttons) made to follow it.
#pragma once

#include <QStringList>
#include <string>

#include "dovra/texts.h"

class QApplication;
class QTranslator;

namespace dovra {

// Whether one installed font family holds every character of `texts`. Qt falls back from the
// dialog's font to a family that writes the script, so one such family draws them all.
bool FontsCanDraw(const QStringList& texts);

// DOVRA_LANG, else the user's interface language; Japanese only when its texts can be drawn,
// English rather than boxes otherwise (said once on standard error, in the name of `program`).
Language ChooseQtLanguage(const std::string& program);

// Installs Qt's own translations for `language` (none for English, Qt's own language).
void InstallQtTranslations(QApplication& app, QTranslator& translator, Language language);

}  // namespace dovra
