// SPDX-License-Identifier: MIT
// The download dialog and the confirmation as they are laid out at run time, in both languages:
// every static text that they can show fits its control. The height that DrawText needs for the
// text, wrapped at the control's width in the control's own font, is checked against the control,
// not only the text: a second line that the control cuts off is as lost to the user as no text.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dovra/download_dialog.h"
#include "dovra/logger_app.h"
#include "dovra/texts.h"
#include "dovra/wide_text.h"
#include "dovra/win32_download_dialog.h"
#include "dovra/win32_text.h"
#include "win32_confirmation.h"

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
  const wchar_t* kind = L"Static";
  bool onlyShown = false;  // only those with WS_VISIBLE (the confirmation hides an empty note)
};

BOOL CALLBACK NoteStatic(HWND child, LPARAM each) {
  auto* list = reinterpret_cast<EachStatic*>(each);
  const bool shown = (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
  if (ClassOf(child) == list->kind && (shown || !list->onlyShown)) list->found.push_back(child);
  return TRUE;
}

std::vector<HWND> ControlsOf(HWND dialog, const wchar_t* kind, bool onlyShown) {
  EachStatic each{dialog, {}, kind, onlyShown};
  EnumChildWindows(dialog, NoteStatic, reinterpret_cast<LPARAM>(&each));
  return each.found;
}

// Every static control of the dialog: its text fits it, and it lies inside the dialog.
void ExpectEveryStaticTextFits(HWND dialog, bool onlyShown = false) {
  const std::vector<HWND> found = ControlsOf(dialog, L"Static", onlyShown);
  ASSERT_GE(found.size(), 2u) << "the status line and the hint line";
  RECT inside{};
  GetClientRect(dialog, &inside);
  for (const HWND control : found) {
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

// A desktop of this run's own, made as the end-to-end runs make theirs: by Wine's explorer, as
// a virtual desktop on our own X screen, with the test's program started on it. The Wine server
// of the tree is shared by the test programs, and its default desktop is that of whichever
// started Wine's services, which may have had no screen: a program started there cannot make a
// window on any desktop (error 1400). So the test runs itself again, started on its own
// desktop, and passes when that run passes. The explorer ends with the test.
constexpr const char* kOnOwnDesktop = "DOVRA_LAYOUT_ON_OWN_DESKTOP";

struct OwnDesktop {
  PROCESS_INFORMATION explorer{};
  OwnDesktop() = default;
  OwnDesktop(const OwnDesktop&) = delete;
  OwnDesktop& operator=(const OwnDesktop&) = delete;
  ~OwnDesktop() {
    if (explorer.hProcess == nullptr) return;
    TerminateProcess(explorer.hProcess, 0);
    CloseHandle(explorer.hThread);
    CloseHandle(explorer.hProcess);
  }
};

// Whether this is the run on the test's own desktop; else runs `test` there and expects it to
// pass.
bool RunsOnItsOwnDesktop(const char* test) {
  if (std::getenv(kOnOwnDesktop) != nullptr) return true;
  std::wstring name = L"dovra-layout-" + std::to_wstring(GetCurrentProcessId());
  std::wstring command = L"explorer.exe /desktop=" + name + L"," +
                         std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L"x" +
                         std::to_wstring(GetSystemMetrics(SM_CYSCREEN));
  OwnDesktop own;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &own.explorer))
      << "error " << GetLastError();
  // The desktop is there once the explorer has made it.
  HDESK desktop = nullptr;
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while ((desktop = OpenDesktopW(name.c_str(), 0, FALSE, GENERIC_ALL)) == nullptr &&
         GetTickCount64() < deadline) {
    if (WaitForSingleObject(own.explorer.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  EXPECT_NE(desktop, nullptr) << "the explorer made no desktop";
  if (desktop == nullptr) return false;
  CloseDesktop(desktop);

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring again = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                       std::wstring(test, test + std::strlen(test));
  SetEnvironmentVariableA(kOnOwnDesktop, "1");
  STARTUPINFOW onDesktop{};
  onDesktop.cb = sizeof onDesktop;
  onDesktop.lpDesktop = name.data();
  PROCESS_INFORMATION run{};
  const bool started = CreateProcessW(nullptr, again.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &onDesktop, &run);
  SetEnvironmentVariableA(kOnOwnDesktop, nullptr);
  EXPECT_TRUE(started) << "error " << GetLastError();
  if (!started) return false;
  WaitForSingleObject(run.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(run.hProcess, &status);
  CloseHandle(run.hThread);
  CloseHandle(run.hProcess);
  EXPECT_EQ(status, 0u) << "the run on its own desktop failed (its output is above)";
  return false;
}

TEST(DownloadDialogLayout, EveryStaticTextFitsItsControlInBothLanguages) {
  if (!RunsOnItsOwnDesktop("DownloadDialogLayout.*")) return;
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

// The confirmation is checked from a timer on its own thread's message loop, which runs while
// it is open; the check then closes it as Close does.
struct ConfirmationCheck {
  win32::Confirmation* confirmation = nullptr;
  std::string undone;  // a note to set and check again, as Undo sets it
  bool checked = false;
};
ConfirmationCheck* currentCheck = nullptr;

RECT PlaceIn(HWND dialog, HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// Every text fits its control, every button's label its button, no control lies over another
// or beyond the window, and the window is within the screen.
void ExpectConfirmationFits(HWND window) {
  ExpectEveryStaticTextFits(window, true);
  std::vector<HWND> controls = ControlsOf(window, L"Button", true);
  ASSERT_EQ(controls.size(), 4u) << "Undo, Open Folder, Save for OSCAR, Close";
  for (const HWND button : controls) {
    const std::wstring label = TextOf(button);
    SCOPED_TRACE("button " + NarrowText(label));
    RECT client{};
    GetClientRect(button, &client);
    const RECT extent = TextExtent(button, label, 10000);
    EXPECT_LE(extent.right, client.right - 8) << "the label does not fit its button";
    EXPECT_LE(extent.bottom, client.bottom - 4);
  }
  for (const HWND text : ControlsOf(window, L"Static", true)) controls.push_back(text);
  RECT inside{};
  GetClientRect(window, &inside);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const RECT a = PlaceIn(window, controls[i]);
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= inside.right && a.bottom <= inside.bottom)
        << "control " << GetDlgCtrlID(controls[i]) << " is beyond the window's edge";
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const RECT b = PlaceIn(window, controls[j]);
      RECT both{};
      EXPECT_FALSE(IntersectRect(&both, &a, &b))
          << "controls " << GetDlgCtrlID(controls[i]) << " and " << GetDlgCtrlID(controls[j])
          << " lie over each other";
    }
  }
  RECT outer{};
  GetWindowRect(window, &outer);
  EXPECT_TRUE(outer.left >= 0 && outer.top >= 0 && outer.right <= GetSystemMetrics(SM_CXSCREEN) &&
              outer.bottom <= GetSystemMetrics(SM_CYSCREEN))
      << "the window leaves the screen";
}

void CALLBACK CheckConfirmation(HWND /*window*/, UINT /*message*/, UINT_PTR timer, DWORD /*time*/) {
  KillTimer(nullptr, timer);
  ConfirmationCheck& check = *currentCheck;
  const HWND window = check.confirmation->Window();
  if (window != nullptr) {
    ExpectConfirmationFits(window);
    check.confirmation->SetNote(win32::WideFromUtf8(check.undone), false);
    ExpectConfirmationFits(window);
    check.checked = true;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(win32::kCloseId, BN_CLICKED), 0);
  }
}

TEST(ConfirmationLayout, EveryTextAndButtonFitsInBothLanguages) {
  if (!RunsOnItsOwnDesktop("ConfirmationLayout.*")) return;
  for (const Language language : {Language::kJapanese, Language::kEnglish}) {
    const Texts texts(language);
    SCOPED_TRACE(language == Language::kJapanese ? "Japanese" : "English");
    // The longest of what it shows: a path as long as Save-As takes, a long name, the warning
    // of a history that cannot take the nights with its command.
    const std::string path = "C:\\Users\\山田 花子\\Documents\\" + std::string(200, 'x') + ".csv";
    RecordingSpan span;
    span.recordings = 12;
    span.firstRecord = "2026-12-14 03:52:36";
    span.lastRecord = "2026-12-26 11:34:16";
    span.newestOdi3 = 111.9;
    span.newestT90Seconds = 35766;
    span.newestT90Percent = 43.0;
    span.newestLowestSpo2 = 80;
    span.newestIsNight = true;
    const std::string saved = SavedMessage(texts, path, span) + "\n\n" +
                              texts.Format(TextId::kImageFlawWarning,
                                           {texts.Get(TextId::kFlawStampMarkOffSlot), "0x1FFFF"});
    const std::string person = "Maximiliane Alexandra von Hohenzollern-Sigmaringen 山田 花子";
    const std::vector<std::pair<std::string, std::string>> notes = {
        {texts.Format(TextId::kHistoryKeptOf, {"12", person}),
         texts.Format(TextId::kUndoneOf, {"12", person})},
        {texts.Format(TextId::kHistoryNotKept,
                      {"C:\\Users\\山田 花子\\AppData\\Local\\DOVRA Reader\\nights.sqlite3: not a "
                       "history of nights: not an SQLite file; it is left as it is (give another "
                       "store)"}) +
             "\n" + texts.Format(TextId::kHistoryImportLater, {path}),
         texts.Format(TextId::kUndoneRecordings, {"3"})},
    };
    for (const auto& [note, undone] : notes) {
      win32::Confirmation confirmation(L"DOVRA Reader", win32::WideFromUtf8(saved),
                                       win32::WideFromUtf8(note), true,
                                       win32::WideFromUtf8(texts.Get(TextId::kCloseButton)));
      for (const auto& [id, label] : {std::pair{win32::kUndoId, TextId::kUndoButton},
                                      {win32::kOpenFolderId, TextId::kOpenFolderButton},
                                      {win32::kSaveForOscarId, TextId::kSaveForOscarButton}}) {
        confirmation.AddAction(id, win32::WideFromUtf8(texts.Get(label)), [] {});
      }
      ConfirmationCheck check{&confirmation, undone};
      currentCheck = &check;
      ASSERT_NE(SetTimer(nullptr, 0, 50, CheckConfirmation), 0u);
      confirmation.Run();
      currentCheck = nullptr;
      EXPECT_TRUE(check.checked) << "the confirmation was not shown";
    }
  }
}

}  // namespace
}  // namespace dovra
