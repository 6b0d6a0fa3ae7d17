// SPDX-License-Identifier: MIT
// The modal loop is our own so that an EndDialog from a tick that runs inside one of the
// dialog's message boxes takes effect only once that box is closed and control is back here.
#include "dovra/win32_download_dialog.h"

#include <commctrl.h>

#include <utility>

#include "dovra/win32_text.h"

namespace dovra {
namespace {

constexpr UINT kDialogMessageBox = MB_OK | MB_ICONHAND;

// The template's status line is narrower than its texts: at run time it reaches up to the
// Cancel button. The hint line under it is the dialog's own, as wide as the progress bar and two
// lines high (the Japanese hint takes two); the dialog grows to hold it with the template's
// margin below.
constexpr int kStatusLineWidthDlu = 180;
constexpr RECT kHintLineDlu{18, 88, 18 + 233, 88 + 20};
constexpr int kBottomMarginDlu = 7;

RECT InPixels(HWND dialog, RECT dialogUnits) {
  MapDialogRect(dialog, &dialogUnits);
  return dialogUnits;
}

void WidenStatusLine(HWND dialog) {
  const HWND status = GetDlgItem(dialog, kStatusLineId);
  RECT rect{};
  GetWindowRect(status, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  const RECT width = InPixels(dialog, RECT{0, 0, kStatusLineWidthDlu, 0});
  SetWindowPos(status, nullptr, 0, 0, width.right, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CreateHintLine(HINSTANCE instance, HWND dialog) {
  const RECT rect = InPixels(dialog, kHintLineDlu);
  const HWND hint = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT, rect.left, rect.top,
                                    rect.right - rect.left, rect.bottom - rect.top, dialog,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHintLineId)),
                                    instance, nullptr);
  SendMessageW(hint, WM_SETFONT, static_cast<WPARAM>(SendMessageW(dialog, WM_GETFONT, 0, 0)),
               FALSE);
}

// Makes the client area at least as high as the hint line and the margin below it.
void GrowToHoldHintLine(HWND dialog) {
  const RECT needed = InPixels(dialog, RECT{0, 0, 0, kHintLineDlu.bottom + kBottomMarginDlu});
  RECT client{};
  GetClientRect(dialog, &client);
  const int grow = needed.bottom - client.bottom;
  if (grow <= 0) return;
  RECT outer{};
  GetWindowRect(dialog, &outer);
  SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + grow,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

constexpr UINT kAppMessageBox = MB_OK | MB_ICONEXCLAMATION;

void CentreOnScreen(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void LayOutDownloadDialog(HINSTANCE instance, HWND dialog) {
  WidenStatusLine(dialog);
  CreateHintLine(instance, dialog);
  GrowToHoldHintLine(dialog);
}

Win32DownloadDialog::Win32DownloadDialog(HINSTANCE instance, RelayWake& wake, TransferState& state,
                                         MessageRelay& relay, WorkerThread& worker,
                                         std::function<void()> workerEntry, Texts texts)
    : instance_(instance),
      wake_(wake),
      texts_(texts),
      logic_(*this, state, std::move(workerEntry), texts),
      relay_(relay),
      worker_(worker) {
  state.messages = &relay_;  // the worker's messages, shown on this thread
}

int Win32DownloadDialog::DoModal() {
  // The wide call keeps the template's Japanese texts as they are on every system; the ANSI
  // one would pass them through the ANSI code page ("?????" for Cancel on a Western system).
  const HWND window =
      CreateDialogParamW(instance_, MAKEINTRESOURCEW(kDownloadDialogTemplate), nullptr,
                         &Win32DownloadDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (window == nullptr) return -1;  // as DoModal reports a template that cannot be made
  RunModalLoop();
  DestroyWindow(window_);  // runs OnDestroy
  return result_;
}

void Win32DownloadDialog::RunModalLoop() {
  MSG message{};
  while (!ended_) {
    // Shown once initialisation has returned and no message is waiting, as a modal dialog is:
    // a close posted by a failed start ends it before it ever appears.
    if (!shown_ && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) ShowCentred();
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for whoever runs the outer loop
      return;
    }
    if (got == -1) return;
    if (!IsDialogMessageW(window_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void Win32DownloadDialog::ShowCentred() {
  shown_ = true;
  CentreOnScreen(window_);
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

INT_PTR CALLBACK Win32DownloadDialog::DialogProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<Win32DownloadDialog*>(lParam)->window_ = window;
  }
  auto* self = reinterpret_cast<Win32DownloadDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages before WM_INITDIALOG (WM_SETFONT) have no dialog object yet.
  return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR Win32DownloadDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      wake_.SetWindow(window_);
      // The template is Japanese; the button follows the user's language.
      win32::SetItemText(window_, IDCANCEL, std::string(texts_.Get(TextId::kCancelButton)));
      LayOutDownloadDialog(instance_, window_);
      return logic_.OnInitDialog() ? TRUE : FALSE;
    case WM_TIMER:
      logic_.OnTimer(static_cast<std::uint32_t>(wParam));
      return FALSE;  // default processing does nothing more
    case WM_CLOSE:
      if (!ended_) logic_.OnClose();  // runs StopTransfer, then the Cancel command
      return TRUE;
    case WM_COMMAND:
      if (ended_) return TRUE;
      if (LOWORD(wParam) == IDCANCEL) logic_.OnCancel();
      if (LOWORD(wParam) == IDOK) logic_.OnOK();
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == static_cast<UINT_PTR>(kProgressBarId) &&
          header->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, CDRF_DODEFAULT);  // the bar draws itself
        return TRUE;
      }
      return FALSE;
    }
    case kServeRelayMessage:
      relay_.ServePending();
      return TRUE;
    case WM_DESTROY:
      wake_.SetWindow(nullptr);
      logic_.OnDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

void Win32DownloadDialog::SetProgressRange(int low, int high) {
  SendDlgItemMessageA(window_, kProgressBarId, PBM_SETRANGE32, static_cast<WPARAM>(low),
                      static_cast<LPARAM>(high));
}

void Win32DownloadDialog::SetProgressPosition(int position) {
  SendDlgItemMessageA(window_, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32DownloadDialog::SetStatusText(const std::string& text) {
  win32::SetItemText(window_, kStatusLineId, text);
}

void Win32DownloadDialog::SetHintText(const std::string& text) {
  win32::SetItemText(window_, kHintLineId, text);
  ShowWindow(GetDlgItem(window_, kHintLineId), text.empty() ? SW_HIDE : SW_SHOWNA);
}

void Win32DownloadDialog::Redraw() {
  UpdateWindow(window_);
  InvalidateRect(window_, nullptr, FALSE);
}

bool Win32DownloadDialog::StartWorkerThread(std::function<void()> entry) {
  return worker_.Start(std::move(entry), [this] { relay_.Notify(); });
}

std::uint32_t Win32DownloadDialog::StartTimer(std::uint32_t id, std::uint32_t periodMs) {
  return static_cast<std::uint32_t>(SetTimer(window_, id, periodMs, nullptr));
}

void Win32DownloadDialog::StopTimer(std::uint32_t id) {
  KillTimer(window_, id);
}

void Win32DownloadDialog::ShowDialogMessage(const std::string& text, const std::string& caption) {
  win32::ShowMessageBox(window_, text, caption, kDialogMessageBox);
}

void Win32DownloadDialog::ShowAppMessage(const std::string& text) {
  // A tick's message (a missing device, a lost link) may come before the modal loop was idle
  // once: the dialog, whose status line says the same, is shown behind it first.
  if (!shown_) ShowCentred();
  win32::ShowMessageBox(window_, text, kApplicationName, kAppMessageBox);
}

void Win32DownloadDialog::PostClose() {
  PostMessageA(window_, WM_CLOSE, 0, 0);
}

void Win32DownloadDialog::EndDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

void Win32DownloadDialog::Sleep(std::uint32_t milliseconds) {
  relay_.ServeFor(std::chrono::milliseconds(milliseconds));
}

}  // namespace dovra
