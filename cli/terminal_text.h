// SPDX-License-Identifier: MIT
// Text from files and names, made safe to show on a terminal: a control character (an escape
// sequence's start above all) or a byte that is not UTF-8 is shown as \xHH, never sent as it is.
#pragma once

#include <string>
#include <string_view>

namespace dovra {

// `text` with line ends and tabs kept, valid UTF-8 characters kept, and every other control
// character (C0, DEL, C1) and every byte outside a valid UTF-8 character written as \xHH
// (a C1 character as \u0080 ... \u009F).
std::string TerminalSafe(std::string_view text);

}  // namespace dovra
