// SPDX-License-Identifier: MIT
// The viewer's texts come from the program's one table of texts (texts/), in the language chosen
// once at start-up and passed to every window and drawing that shows them; here they become
// QStrings whose placeholders QString::arg fills.
#pragma once

#include <QString>

#include "dovra/texts.h"

namespace dovra::view {

using dovra::Language;
using dovra::TextId;
using dovra::Texts;

// DOVRA_LANG, else the desktop's language, as the reader chooses (English where no installed
// font draws Japanese).
Language LanguageFromEnvironment();

// The text with its placeholders {1}, {2}, ... written %1, %2, ... for QString::arg.
QString Text(const Texts& texts, TextId id);

}  // namespace dovra::view
