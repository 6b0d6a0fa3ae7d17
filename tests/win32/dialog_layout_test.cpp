// SPDX-License-Identifier: MIT
// The download dialog as it is laid out at run time, in both languages: every static text that
// it can show fits its control. The height that DrawText needs for the text, wrapped at the
// control's width in the control's own font, is checked against the control, not only the text:
// a second line that the control cuts off is as lost to the user as no text.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

#include "dovra/download_dialog.h"
#include "dovra/texts.h"
#include "dovra/wide_text.h"
#include "dovra/win32_download_dialog.h"
#include "dovra/win32_text.h"

namespace dovra {
namespace {

INT_PTR CALLBACK LayOut(HWND dialog, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  if (message != WM_INITDIALOG) return FALSE;
  LayOutDownloadDialog(GetModuleHandleW(nullptr), dialog);
  return TRUE;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The rectangle that `text` takes, wrapped at `width` pixels in the control's font.
RECT TextExtent(HWND control, const std::wstring& text, LONG width) {
  const HDC dc = GetDC(control);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
  RECT extent{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), -1, &extent, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return extent;
}

struct EachStatic {
  HWND dialog;
  std::vector<HWND> found;
};

BOOL CALLBACK NoteStatic(HWND child, LPARAM each) {
  if (ClassOf(child) == L"Static") reinterpret_cast<EachStatic*>(each)->found.push_back(child);
  return TRUE;
}

// Every static control of the dialog: its text fits it, and it lies inside the dialog.
void ExpectEveryStaticTextFits(HWND dialog) {
  EachStatic each{dialog, {}};
  EnumChildWindows(dialog, NoteStatic, reinterpret_cast<LPARAM>(&each));
  ASSERT_GE(each.found.size(), 2u) << "the status line and the hint line";
  RECT inside{};
  GetClientRect(dialog, &inside);
  for (const HWND control : each.found) {
    const std::wstring text = TextOf(control);
    SCOPED_TRACE("control " + std::to_string(GetDlgCtrlID(control)) + ": " + NarrowText(text));
    RECT client{};
    GetClientRect(control, &client);
    const RECT extent = TextExtent(control, text, client.right);
    EXPECT_LE(extent.bottom, client.bottom) << "a line of the text is cut off";
    EXPECT_LE(extent.right, client.right) << "a word is wider than the control";
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_LE(place.bottom, inside.bottom) << "the control is beyond the dialog's edge";
  }
}

// A desktop of this run's own: the Wine server of the tree is shared by the test programs, and
// its default desktop is the X screen of whichever came first, which may be gone by now (then
// CreateDialog fails with error 1400). Wine starts this desktop on our own screen; it is kept
// for the life of the process, whose thread it is.
void UseADesktopOfOurOwn() {
  const std::wstring name = L"dovra-layout-" + std::to_wstring(GetCurrentProcessId());
  HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  ASSERT_NE(desktop, nullptr) << "error " << GetLastError();
  ASSERT_TRUE(SetThreadDesktop(desktop)) << "error " << GetLastError();
}

TEST(DownloadDialogLayout, EveryStaticTextFitsItsControlInBothLanguages) {
  UseADesktopOfOurOwn();
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&controls)) << "the progress bar's class";
  const HWND dialog = CreateDialogParamW(
      GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDownloadDialogTemplate), nullptr, LayOut, 0);
  ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
  for (const Language language : {Language::kJapanese, Language::kEnglish}) {
    const Texts texts(language);
    SCOPED_TRACE(language == Language::kJapanese ? "Japanese" : "English");
    // What the status line and the hint line show in a run, the longest of each kind.
    const std::vector<std::pair<int, std::string>> shown = {
        {kStatusLineId, " Recieved Data  131072 Byte"},
        {kStatusLineId, std::string(texts.Get(TextId::kWaitingForQuietStatus))},
        {kStatusLineId, texts.Format(TextId::kLinkLostStatus, {"131072"})},
        {kHintLineId, std::string(texts.Get(TextId::kSilentLoggerHint))},
    };
    for (const auto& [id, text] : shown) {
      win32::SetItemText(dialog, id, text);
      ExpectEveryStaticTextFits(dialog);
    }
  }
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace dovra
