// SPDX-License-Identifier: MIT
// The confirmation's window: a dialog made from an empty template, its controls laid out in
// pixels from the system's message font, each text measured at the width it is given.
#include "win32_confirmation.h"

#include <algorithm>
#include <utility>

namespace dovra::win32 {
namespace {

// An empty modal dialog: a title bar with its close box, no controls, no font of its own (the
// controls get the system's message font, as a message box's do).
std::vector<WORD> EmptyTemplate() {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
  header->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  header->dwExtendedStyle = WS_EX_DLGMODALFRAME;
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  words.push_back(0);  // no title (set with the window's text)
  return words;
}

HFONT MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return nullptr;
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The height that `text` needs at `width`, as a static control with SS_NOPREFIX draws it.
int TextHeight(HDC dc, const std::wstring& text, int width) {
  if (text.empty()) return 0;
  RECT box{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  return box.bottom - box.top;
}

// "96 %", "3.48/h": a number and its unit stay on one line (a no-break space between them).
std::wstring WithUnitsKept(std::wstring text) {
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const bool digit = text[i - 1] >= L'0' && text[i - 1] <= L'9';
    if (digit && text[i] == L' ' && (text[i + 1] == L'%' || text.compare(i + 1, 2, L"/h") == 0)) {
      text[i] = L'\u00A0';
    }
  }
  return text;
}

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

bool IsLowSurrogate(wchar_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// `word` in pieces no wider than `width`, each ending after a folder's separator (or a '_' or
// '-') where one is near its end, else where the width ends (never inside a surrogate pair).
std::wstring BrokenWord(HDC dc, const std::wstring& word, int width) {
  std::wstring out;
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t end = start + 1;
    while (end < word.size() && (IsLowSurrogate(word[end]) ||
                                 TextWidth(dc, word.substr(start, end + 1 - start)) <= width)) {
      ++end;
    }
    if (end < word.size()) {
      const std::size_t slash = word.find_last_of(L"\\/_-", end - 1);
      if (slash != std::wstring::npos && slash >= start && end - slash < 24) end = slash + 1;
    }
    if (!out.empty()) out += L'\n';
    out += word.substr(start, end - start);
    start = end;
  }
  return out;
}

// DrawText, as a static control uses it, breaks lines only between words: a word wider than
// the line (a long path, a Japanese sentence, which has no spaces) would run past the control's
// edge and be cut off. Such words get line breaks of their own.
std::wstring WithLongWordsBroken(HDC dc, const std::wstring& text, int width) {
  std::wstring out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(L" \n", start), text.size());
    const std::wstring word = text.substr(start, end - start);
    out += TextWidth(dc, word) > width ? BrokenWord(dc, word, width) : word;
    if (end < text.size()) out += text[end];
    start = end + 1;
  }
  return out;
}

}  // namespace

Confirmation::Confirmation(std::wstring title, std::wstring text, std::wstring note, bool warning,
                           std::wstring closeLabel)
    : title_(std::move(title)),
      text_(WithUnitsKept(std::move(text))),
      note_(std::move(note)),
      closeLabel_(std::move(closeLabel)),
      warning_(warning) {}

void Confirmation::AddAction(int id, std::wstring label, std::function<void()> action) {
  actions_.push_back({id, std::move(label), std::move(action)});
}

void Confirmation::SetNote(std::wstring note, bool warning) {
  note_ = std::move(note);
  warning_ = warning;
  if (window_ != nullptr) Layout();
}

void Confirmation::DisableAction(int id) {
  if (window_ == nullptr) return;
  const HWND button = GetDlgItem(window_, id);
  // The focus moves on first, so the keyboard still reaches a button.
  if (GetFocus() == button) SetFocus(GetDlgItem(window_, kCloseId));
  EnableWindow(button, FALSE);
}

void Confirmation::Run() {
  const std::vector<WORD> empty = EmptyTemplate();
  font_.reset(MessageFont());
  const INT_PTR shown = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                reinterpret_cast<const DLGTEMPLATE*>(empty.data()),
                                                nullptr, Procedure, reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
  font_.reset();
  // The file is written and the history may hold its nights: that is said in any case.
  if (shown == -1) {
    const std::wstring all = note_.empty() ? text_ : text_ + L"\n\n" + note_;
    MessageBoxW(nullptr, all.c_str(), title_.c_str(),
                static_cast<UINT>(MB_OK | (warning_ ? MB_ICONEXCLAMATION : MB_ICONINFORMATION)));
  }
}

INT_PTR CALLBACK Confirmation::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    auto* self = reinterpret_cast<Confirmation*>(lParam);
    self->Create(window);
    SetFocus(GetDlgItem(window, kCloseId));
    return FALSE;  // the focus is set
  }
  auto* self = reinterpret_cast<Confirmation*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  if (id == kCloseId) {
    EndDialog(window, kCloseId);
    return TRUE;
  }
  for (const Action& action : self->actions_) {
    if (action.id == id) {
      action.run();
      return TRUE;
    }
  }
  return FALSE;
}

void Confirmation::Create(HWND window) {
  window_ = window;
  SetWindowTextW(window, title_.c_str());
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto add = [&](const wchar_t* kind, const std::wstring& text, DWORD style, int id) {
    const HWND control =
        CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  };
  add(L"STATIC", L"", SS_ICON, kConfirmationIcon);
  add(L"STATIC", text_, SS_LEFT | SS_NOPREFIX, kConfirmationText);
  add(L"STATIC", note_, SS_LEFT | SS_NOPREFIX, kConfirmationNote);
  for (const Action& action : actions_) {
    add(L"BUTTON", action.label, BS_PUSHBUTTON | WS_TABSTOP, action.id);
  }
  add(L"BUTTON", closeLabel_, BS_DEFPUSHBUTTON | WS_TABSTOP, kCloseId);
  SendMessageW(window, DM_SETDEFID, kCloseId, 0);
  Layout();
}

// Icon and texts on top, the buttons in a row under them on the right, as a message box has
// them; the window keeps its centre as it grows or shrinks for a new note.
void Confirmation::Layout() {
  const HDC dc = GetDC(window_);
  const HGDIOBJ old = SelectObject(
      dc, font_ ? static_cast<HGDIOBJ>(font_.get()) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight;
  const int margin = line;
  const int gap = line / 2;
  const int icon = GetSystemMetrics(SM_CXICON);
  // As wide as a message box makes a long text, within the screen.
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  const int textWidth =
      std::min(static_cast<int>(metrics.tmAveCharWidth) * 64, screen - icon - 4 * margin);

  // The buttons, each as wide as its label needs.
  std::vector<std::pair<int, int>> buttons;  // id, width
  const int buttonHeight = line * 7 / 4;
  const int leastButton = metrics.tmAveCharWidth * 12;
  int row = 0;
  for (const Action& action : actions_) {
    buttons.emplace_back(action.id, std::max(leastButton, TextWidth(dc, action.label) + 2 * line));
  }
  buttons.emplace_back(kCloseId, std::max(leastButton, TextWidth(dc, closeLabel_) + 2 * line));
  for (const auto& button : buttons) row += button.second + (row == 0 ? 0 : gap);

  const std::wstring text = WithLongWordsBroken(dc, text_, textWidth);
  const std::wstring note = WithLongWordsBroken(dc, note_, textWidth);
  SetDlgItemTextW(window_, kConfirmationText, text.c_str());
  SetDlgItemTextW(window_, kConfirmationNote, note.c_str());
  const int textHeight = TextHeight(dc, text, textWidth);
  const int noteHeight = TextHeight(dc, note, textWidth);
  SelectObject(dc, old);
  ReleaseDC(window_, dc);

  const int textLeft = margin + icon + margin;
  const int width = std::max(textLeft + textWidth + margin, margin + row + margin);
  int y = margin;
  const auto place = [&](int id, int left, int top, int w, int h) {
    SetWindowPos(GetDlgItem(window_, id), nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // IDI_WARNING and IDI_INFORMATION, as the wide call takes them.
  const HICON iconHandle = LoadIconW(nullptr, MAKEINTRESOURCEW(warning_ ? 32515 : 32516));
  SendDlgItemMessageW(window_, kConfirmationIcon, STM_SETICON, reinterpret_cast<WPARAM>(iconHandle),
                      0);
  place(kConfirmationIcon, margin, margin, icon, icon);
  place(kConfirmationText, textLeft, y, textWidth, textHeight);
  y += textHeight;
  ShowWindow(GetDlgItem(window_, kConfirmationNote), note_.empty() ? SW_HIDE : SW_SHOW);
  if (!note_.empty()) {
    y += line;
    place(kConfirmationNote, textLeft, y, textWidth, noteHeight);
    y += noteHeight;
  }
  y = std::max(y, margin + icon) + margin;
  int x = width - margin - row;
  for (const auto& [id, w] : buttons) {
    place(id, x, y, w, buttonHeight);
    x += w + gap;
  }
  const int height = y + buttonHeight + margin;

  // The client area asked for, and the frame around it; centred where it was.
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
  const int outerWidth = outer.right - outer.left;
  const int outerHeight = outer.bottom - outer.top;
  RECT now{};
  GetWindowRect(window_, &now);
  const bool placed = now.right > now.left;
  const int centreX = placed ? (now.left + now.right) / 2 : screen / 2;
  const int centreY = placed ? (now.top + now.bottom) / 2 : GetSystemMetrics(SM_CYSCREEN) / 2;
  SetWindowPos(window_, nullptr, std::max(0, centreX - outerWidth / 2),
               std::max(0, centreY - outerHeight / 2), outerWidth, outerHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window_, nullptr, TRUE);
}

}  // namespace dovra::win32
