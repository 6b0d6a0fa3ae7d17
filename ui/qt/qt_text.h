// Texts pass between the toolkit-neutral code and Qt as UTF-8.
#pragma once

#include <QString>
#include <string>

namespace dovra {

inline QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace dovra
