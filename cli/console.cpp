// SPDX-License-Identifier: MIT
// The message lines of dovra-cli, on the platform's WriteText, and the write that both
// platforms' text and data end in.
#include "console.h"

#include <string>

namespace dovra {

bool WriteAll(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         std::fflush(stream) == 0;
}

void Say(std::string_view text) {
  WriteText(stderr, "dovra-cli: " + std::string(text) + "\n");
}

void Tell(std::string_view text) {
  WriteText(stdout, std::string(text) + "\n");
}

}  // namespace dovra
