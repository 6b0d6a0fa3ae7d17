// SPDX-License-Identifier: MIT
// The terminal on POSIX: whether standard error is one, text as it is, and the words for the
// signals that stop a download.
#include <unistd.h>

#include "console.h"
#include "progress.h"
#include "stop_signals.h"
#include "store_commands.h"

namespace dovra {

const char kStopHelp[] = "Ctrl-C cancels, as do SIGTERM, SIGHUP and SIGPIPE";
const char kOnlyInTheLinuxVersion[] = "";

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> ArgumentsAsTyped(int argc, char** argv) {
  return {argv, argv + argc};  // the arguments are the bytes given
}

bool WriteText(std::FILE* stream, std::string_view utf8) {
  return WriteAll(stream, utf8);
}

bool WriteData(std::string_view bytes) {
  return WriteAll(stdout, bytes);
}

}  // namespace dovra
