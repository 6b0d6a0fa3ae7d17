// SPDX-License-Identifier: MIT
// The console on Windows: whether standard error is one, the arguments from the wide command
// line, text in the console's characters, and the words for the keys that stop a download (Ctrl-C
// and Ctrl-Break).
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
#include "store_commands.h"

namespace dovra {

const char kStopHelp[] = "Ctrl-C and Ctrl-Break cancel";
const char kOnlyInTheLinuxVersion[] =
    "The night viewer and its PDF report are in the Linux version only.";

namespace {

// The ANSI code page of the system's locale (GetACP gives the program's, UTF-8 by its manifest).
UINT SystemAnsiCodePage() {
  DWORD page = 0;
  const int got =
      GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(wchar_t));
  return got > 0 && page != 0 ? page : GetACP();
}

}  // namespace

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

std::vector<std::string> ArgumentsAsTyped(int argc, char** argv) {
  std::vector<std::string> typed;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    // Only when the system is out of memory: the runtime's, from the ANSI code page.
    for (int i = 0; i < argc; ++i) typed.push_back(NarrowText(WideText(argv[i], CP_ACP)));
    return typed;
  }
  for (int i = 0; i < count; ++i) typed.push_back(NarrowText(arguments[i]));
  LocalFree(arguments);
  return typed;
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
  // back (the system's ANSI code page where there is no console: the manifest made the
  // program's own UTF-8); the stream makes the CR LF.
  UINT page = GetConsoleOutputCP();
  if (page == 0) page = SystemAnsiCodePage();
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
