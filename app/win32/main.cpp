// SPDX-License-Identifier: MIT
// DOVRA Reader.exe: the Windows program on plain Win32. It asks where to save, downloads once,
// keeps the nights in the history and ends. Its options only change the setting "check by
// reading twice" (--verify, --no-verify) or say what it is (--help, --version).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/download_history.h"
#include "dovra/driver_table.h"
#include "dovra/logger_app.h"
#include "dovra/replacing_file.h"
#include "dovra/version.h"
#include "dovra/win32_platform.h"
#include "win32_settings.h"

namespace {

// What --help shows, as the Linux program's --help says it, with what this build keeps.
std::wstring HelpText() {
  std::wstring text =
      L"Usage: \"DOVRA Reader.exe\" [--verify | --no-verify]\n\n"
      L"Downloads a pulse-oximeter logger's memory over its USB cable into one CSV file.\n"
      L"It asks where to save the file (starting in the folder used last), downloads, and ends.\n";
  if (dovra::KeepsHistory()) {
    text +=
        L"Each download's nights are kept in the history, %LOCALAPPDATA%\\DOVRA Reader\\"
        L"nights.sqlite3 (or the file DOVRA_STORE names), as the nights of the person chosen "
        L"last (dovra-cli.exe person --list, --add, --person N); the confirmation says whose and "
        L"how many, and its Undo takes them back.\n";
  }
  text +=
      L"The night viewer and its PDF report are in the Linux version only. For scripts, see "
      L"dovra-cli.exe.\n"
      L"Its texts are Japanese on a Japanese Windows and English otherwise; DOVRA_LANG=ja or "
      L"DOVRA_LANG=en chooses.\n\n"
      L"Options:\n"
      L"  --verify\tCheck by reading twice from now on: the memory is read twice and written "
      L"only when both reads are equal byte for byte (takes twice as long).\n"
      L"  --no-verify\tRead once again from now on (the default).\n"
      L"  -h, --help\tShow this help.\n"
      L"  -v, --version\tShow the version.";
  return text;
}

enum class Start { kRun, kEnd, kRefused };

// Applies the options; what to do next. A wrong option is said, as the Linux program says it.
Start ProcessOptions() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return Start::kRun;
  std::vector<std::wstring> options(arguments + 1, arguments + count);
  LocalFree(arguments);
  bool verify = false, noVerify = false;
  for (const std::wstring& option : options) {
    if (option == L"-h" || option == L"--help" || option == L"/?") {
      MessageBoxW(nullptr, HelpText().c_str(), L"DOVRA Reader", MB_OK | MB_ICONINFORMATION);
      return Start::kEnd;
    }
    if (option == L"-v" || option == L"--version") {
      const std::string_view version = DOVRA_VERSION;  // ASCII
      const std::wstring told = L"DOVRA Reader " + std::wstring(version.begin(), version.end());
      MessageBoxW(nullptr, told.c_str(), L"DOVRA Reader", MB_OK | MB_ICONINFORMATION);
      return Start::kEnd;
    }
    if (option == L"--verify") {
      verify = true;
    } else if (option == L"--no-verify") {
      noVerify = true;
    } else {
      const std::wstring told = L"Unknown option '" + option + L"'.\n\n" + HelpText();
      MessageBoxW(nullptr, told.c_str(), L"DOVRA Reader", MB_OK | MB_ICONEXCLAMATION);
      return Start::kRefused;
    }
  }
  if (verify != noVerify) dovra::win32::KeepCheckByReadingTwice(verify);
  return Start::kRun;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  // Template 131 holds a progress bar, whose window class the common controls register.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  if (const Start start = ProcessOptions(); start != Start::kRun) {
    return start == Start::kEnd ? 0 : 1;
  }

  const dovra::Texts texts(dovra::ChooseWin32Language());
  dovra::SetFileMessageLanguage(texts.language());
  // The buttons of the system's message boxes follow the same language where Windows has it.
  SetThreadUILanguage(texts.language() == dovra::Language::kJapanese
                          ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                          : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));

  // The run's shared record and driver table; the platform, made after them, waits for the
  // worker before they go.
  const auto state = std::make_unique<dovra::TransferState>();
  state->verifyReads = dovra::win32::ChecksByReadingTwice() ? 1 : 0;
  dovra::DriverTable driver(nullptr);
  dovra::Win32AppPlatform platform(instance, texts);
  driver.SetShowMessage(
      [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
  dovra::CTARN_LoggerApp(platform, texts, *state, driver).InitInstance();
  return 0;
}
