// SPDX-License-Identifier: MIT
// The confirmation of a written file on Win32: a message box's look (icon, text, buttons in a
// row) on a dialog whose action buttons do not end it. Each action does its job over it and
// comes back to it; a note under the text says what the history kept or what the last action
// changed. Only Close (and Esc, and the close box) ends it.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace dovra::win32 {

// The controls' IDs, which the tests read as a user reads the buttons.
inline constexpr int kConfirmationText = 1001;
inline constexpr int kConfirmationNote = 1002;
inline constexpr int kConfirmationIcon = 1003;
inline constexpr int kOpenFolderId = IDYES;   // 6
inline constexpr int kSaveForOscarId = IDNO;  // 7
inline constexpr int kUndoId = 8;
inline constexpr int kCloseId = IDCANCEL;  // 2

class Confirmation {
 public:
  Confirmation(std::wstring title, std::wstring text, std::wstring note, bool warning,
               std::wstring closeLabel);

  // A button left of Close, in the order added, that runs `action` and leaves the confirmation
  // open.
  void AddAction(int id, std::wstring label, std::function<void()> action);
  void SetNote(std::wstring note, bool warning);
  void DisableAction(int id);
  // The window, while it is shown (the owner of what an action shows); null before and after.
  HWND Window() const { return window_; }
  // Shows it and returns once the user has closed it. Where Windows cannot make the window,
  // the text and the note are shown in a message box.
  void Run();

 private:
  struct Action {
    int id;
    std::wstring label;
    std::function<void()> run;
  };
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Create(HWND window);
  void Layout();

  std::wstring title_, text_, note_, closeLabel_;
  bool warning_;
  std::vector<Action> actions_;
  struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
  };
  HWND window_ = nullptr;
  std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter> font_;
};

}  // namespace dovra::win32
