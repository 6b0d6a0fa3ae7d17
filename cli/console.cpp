// SPDX-License-Identifier: MIT
// The message lines of dovra-cli, on the platform's WriteText, made safe for a terminal, and
// the write that both platforms' text and data end in.
#include "console.h"

#include <cstdint>
#include <string>

#include "terminal_text.h"

namespace dovra {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The length of the valid UTF-8 character at the start of `text` (overlong forms, surrogates
// and values past U+10FFFF are not valid), or 0.
std::size_t Utf8Length(std::string_view text, std::uint32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
        AppendHex(out, "\\x", c, 2);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::uint32_t code = 0;
    const std::size_t length = Utf8Length(text.substr(i), code);
    if (length == 0) {
      AppendHex(out, "\\x", c, 2);
      ++i;
    } else if (code <= 0x9F) {  // C1: 0x9B alone is an escape sequence's start
      AppendHex(out, "\\u", code, 4);
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

bool WriteAll(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         std::fflush(stream) == 0;
}

void Say(std::string_view text) {
  WriteText(stderr, "dovra-cli: " + TerminalSafe(text) + "\n");
}

void Tell(std::string_view text) {
  WriteText(stdout, TerminalSafe(text) + "\n");
}

}  // namespace dovra
