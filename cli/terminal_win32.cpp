// SPDX-License-Identifier: MIT
// The console on Windows: whether standard error is one, text in the console's characters,
// and the words for the keys that stop a download (Ctrl-C and Ctrl-Break).
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "console.h"
#include "dovra/wide_text.h"
#include "progress.h"
#include "stop_signals.h"

namespace dovra {

const char kStopHelp[] = "Ctrl-C and Ctrl-Break cancel";

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

Status ArgumentsAsTyped() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};  // nothing to compare with: as the runtime gave them
  Status asTyped;
  for (int i = 1; i < count && asTyped; ++i) {  // the program's own path is no argument
    const std::wstring_view argument(arguments[i]);
    bool lost = false;
    NarrowText(argument, CP_ACP, &lost);
    if (lost) {
      // Converted the way the console shows it, from UTF-8.
      asTyped =
          Error{"\"" + NarrowText(argument) + "\" has characters that this system's code page (" +
                    std::to_string(GetACP()) +
                    ") cannot hold, so it could name another file: please use a name "
                    "without them",
                ErrorCode::kBadInput};
    }
  }
  LocalFree(arguments);
  return asTyped;
}

bool WriteText(std::FILE* stream, std::string_view utf8) {
  std::fflush(stream);
  const std::wstring wide = WideText(utf8);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // A console window shows every character written this way, whatever its code page.
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
               0 &&
           written == wide.size();
  }
  // Redirected into a file or a pipe: in the console's code page, as `type` and `more` read it
  // back (the ANSI code page where there is no console); the stream makes the CR LF.
  UINT page = GetConsoleOutputCP();
  if (page == 0) page = GetACP();
  return WriteAll(stream, NarrowText(wide, page));
}

bool WriteData(std::string_view bytes) {
  std::fflush(stdout);
  const int fd = _fileno(stdout);
  const int oldMode = _setmode(fd, _O_BINARY);  // the bytes as the Linux build writes them
  const bool written = WriteAll(stdout, bytes);
  if (oldMode != -1) _setmode(fd, oldMode);
  return written;
}

}  // namespace dovra
