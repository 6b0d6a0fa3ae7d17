// SPDX-License-Identifier: MIT
// Texts pass between the toolkit-neutral code and Qt as UTF-8.
#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <string>
#include <string_view>

namespace dovra {

inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A message's text for a word-wrapped label: a path (a word with a folder separator in it)
// may break after each of its separators but nowhere else, so a long path wraps at its folders
// instead of after its leading slash or inside a name. Zero-width characters do it: a space
// after each separator, a word joiner after each other character that allows a break.
inline QString WithPathBreaks(const QString& text) {
  constexpr QChar kBreak(0x200B);
  constexpr QChar kJoin(0x2060);
  const auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
  QString out;
  out.reserve(text.size() + text.size() / 4);
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype end = i;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const QStringView word = QStringView(text).mid(i, end - i);
    const bool path = std::any_of(word.begin() + (word.isEmpty() ? 0 : 1), word.end(), isSeparator);
    for (qsizetype k = 0; k < word.size(); ++k) {
      out += word[k];
      if (!path || k + 1 == word.size()) continue;
      if (isSeparator(word[k]) && k > 0) {
        out += kBreak;
      } else if (word[k] == QLatin1Char('-') || isSeparator(word[k])) {
        out += kJoin;
      }
    }
    while (end < text.size() && text[end].isSpace()) out += text[end++];
    i = end;
  }
  return out;
}

}  // namespace dovra
