// SPDX-License-Identifier: MIT
// Prints what a user sees on a Wine or Windows desktop: every visible top-level window and its
// controls, with their texts (UTF-8), numbers, classes and styles. The end-to-end tests read
// the program's dialogs and message boxes through it.
//   window_texts DESKTOP    (the name given to wine explorer /desktop=NAME)
// Lines:  window <handle> <class> <style> <x> <y> <width> <height> <title>
//         control <id> <class> <style> <exstyle> <visible> <x> <y> <width> <height> <text>
// Places are on the desktop, in pixels.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

#include "dovra/wide_text.h"

namespace {

constexpr UINT kTextTimeoutMs = 2000;

std::string Utf8(const std::wstring& text) {
  std::string out = dovra::NarrowText(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';  // one line per window
  }
  return out;
}

// WM_GETTEXT, which also reaches the controls of another process (GetWindowText does not).
std::string TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0],
                      reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, kTextTimeoutMs, &copied);
  return Utf8(buffer);
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, sizeof name / sizeof name[0]);
  return Utf8(name);
}

BOOL CALLBACK PrintControl(HWND control, LPARAM /*unused*/) {
  RECT rect{};
  GetWindowRect(control, &rect);
  std::printf("control %d %s %08lx %08lx %d %ld %ld %ld %ld %s\n", GetDlgCtrlID(control),
              ClassOf(control).c_str(),
              static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)),
              static_cast<unsigned long>(GetWindowLongW(control, GWL_EXSTYLE)),
              IsWindowVisible(control) ? 1 : 0, rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top, TextOf(control).c_str());
  return TRUE;
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM /*unused*/) {
  if (!IsWindowVisible(window)) return TRUE;
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("window %p %s %08lx %ld %ld %ld %ld %s\n", static_cast<void*>(window),
              ClassOf(window).c_str(),
              static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)), rect.left, rect.top,
              rect.right - rect.left, rect.bottom - rect.top, TextOf(window).c_str());
  EnumChildWindows(window, PrintControl, 0);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_texts DESKTOP\n");
    return 2;
  }
  const HDESK desktop = OpenDesktopA(argv[1], 0, FALSE, GENERIC_ALL);
  if (desktop == nullptr) return 1;  // not there (yet)
  // Wine lists another desktop's windows only to a thread that is on it.
  if (!SetThreadDesktop(desktop)) return 1;
  EnumWindows(PrintWindow, 0);
  std::fflush(stdout);
  return 0;
}
