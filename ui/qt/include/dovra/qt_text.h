// SPDX-License-Identifier: MIT
// Texts pass between the toolkit-neutral code and Qt as UTF-8.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace dovra {

inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace dovra
