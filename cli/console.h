// SPDX-License-Identifier: MIT
// What dovra-cli prints. Its messages are UTF-8 text, written so that the console shows them:
// as they are on POSIX, in the console's own characters on Windows (terminal_posix.cpp,
// terminal_win32.cpp). Data for programs (JSON, a CSV on standard output) is written as bytes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/result.h"

namespace dovra {

// Writes `utf8` to standard output or error for a person to read; false when it could not.
bool WriteText(std::FILE* stream, std::string_view utf8);
// Writes `bytes` to `stream` whole and flushes it; false when it could not (both platforms'
// WriteText and WriteData end in it).
bool WriteAll(std::FILE* stream, std::string_view bytes);
// Writes `bytes` to standard output unchanged (no line-end translation); false when it could
// not be written to the end.
bool WriteData(std::string_view bytes);

// The arguments as they were typed, the program's name first, in the bytes that the program
// keeps names in: `argv` as it is on POSIX; on Windows the wide command line in UTF-8 (the
// runtime's `argv` is in the ANSI code page, where a character that it lacks becomes a
// look-alike or '?', another file's name).
std::vector<std::string> ArgumentsAsTyped(int argc, char** argv);

// "dovra-cli: <text>" and a line end on standard error; `text` made safe for a terminal
// (terminal_text.h: it may hold names and bytes from files).
void Say(std::string_view text);
// `text`, made safe for a terminal, and a line end on standard output.
void Tell(std::string_view text);

}  // namespace dovra
