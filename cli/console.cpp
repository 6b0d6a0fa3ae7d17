// SPDX-License-Identifier: MIT
// The message lines of dovra-cli, on the platform's WriteText.
#include "console.h"

#include <string>

namespace dovra {

void Say(std::string_view text) {
  WriteText(stderr, "dovra-cli: " + std::string(text) + "\n");
}

void Tell(std::string_view text) {
  WriteText(stdout, std::string(text) + "\n");
}

}  // namespace dovra
