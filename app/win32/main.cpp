// SPDX-License-Identifier: MIT
// DOVRA Reader.exe: the Windows program on plain Win32. It asks where to save, downloads once
// and ends; it reads no command line.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>

#include "dovra/driver_table.h"
#include "dovra/logger_app.h"
#include "dovra/replacing_file.h"
#include "dovra/win32_platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  // Template 131 holds a progress bar, whose window class the common controls register.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  const dovra::Texts texts(dovra::ChooseWin32Language());
  dovra::SetFileMessageLanguage(texts.language());
  // The buttons of the system's message boxes follow the same language where Windows has it.
  SetThreadUILanguage(texts.language() == dovra::Language::kJapanese
                          ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                          : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));

  // The run's shared record and driver table; the platform, made after them, waits for the
  // worker before they go.
  const auto state = std::make_unique<dovra::TransferState>();
  dovra::DriverTable driver(nullptr);
  dovra::Win32AppPlatform platform(instance, texts);
  driver.SetShowMessage(
      [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
  dovra::CTARN_LoggerApp(platform, texts, *state, driver).InitInstance();
  return 0;
}
