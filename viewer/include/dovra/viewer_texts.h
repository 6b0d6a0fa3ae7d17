// SPDX-License-Identifier: MIT
// The viewer's texts come from the program's one table of texts (texts/), in the language chosen
// once at start-up; here they become QStrings whose placeholders QString::arg fills.
#pragma once

#include <QString>

#include "dovra/texts.h"

namespace dovra::view {

using dovra::Language;
using dovra::TextId;

// DOVRA_LANG, else the desktop's language, as the reader chooses (English where no installed
// font draws Japanese).
Language LanguageFromEnvironment();
void SetLanguage(Language language);
Language CurrentLanguage();

// The text with its placeholders {1}, {2}, ... written %1, %2, ... for QString::arg.
QString Text(TextId id);

}  // namespace dovra::view
