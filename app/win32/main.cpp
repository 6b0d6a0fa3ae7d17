// DOVRA Reader.exe: the Windows program on plain Win32. It asks where to save, downloads once
// and ends; it reads no command line.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "dovra/driver_table.h"
#include "dovra/logger_app.h"
#include "dovra/win32_platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  // Template 131 holds a progress bar, whose window class the common controls register.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  const dovra::Texts texts(dovra::ChooseWin32Language());
  // The buttons of the system's message boxes follow the same language where Windows has it.
  SetThreadUILanguage(texts.language() == dovra::Language::kJapanese
                          ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                          : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));

  dovra::Win32AppPlatform platform(instance, texts);
  dovra::SharedDriverTable().SetShowMessage(
      [&platform](const std::string& text) { platform.Relay().ShowAndWait(text); });
  dovra::CTARN_LoggerApp(platform, texts).InitInstance();
  return 0;
}
