// SPDX-License-Identifier: MIT
// Start-up's platform on plain Win32: the Save-As common dialog with prompts of its own, the
// download dialog of template 131, the message boxes and the confirmation of a written file.
// The Win32 calls are the ANSI ones where texts allow; see win32_text.h for how texts cross.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>

#include "dovra/logger_app.h"
#include "dovra/message_relay.h"
#include "dovra/texts.h"
#include "dovra/win32_download_dialog.h"
#include "dovra/worker_thread.h"

namespace dovra {

// The interface language of the Windows program: DOVRA_LANG, else the user's UI language;
// English where no installed font writes Japanese.
Language ChooseWin32Language();

class Win32AppPlatform : public AppPlatform {
 public:
  // Call on the user-interface thread, once the common controls are initialised. `instance`
  // holds the resources (template 131).
  Win32AppPlatform(HINSTANCE instance, Texts texts);
  ~Win32AppPlatform() override;

  std::optional<std::string> RunSaveAs(const SaveAsOptions& options) override;
  std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& state,
                                                    std::function<void()> worker) override;
  void SetMainWindow(ModalDialog* dialog) override;
  // The application's message box, owned by the main window when there is one.
  void ShowAppMessage(const std::string& text) override;
  // Keeps the file's nights in the user's history and says whose and how many; buttons that
  // take that import back (Undo), show the file selected in Explorer, save the night's OSCAR
  // files into a folder the user picks (and say where and how to import them), and close.
  // Only Close ends it.
  void ShowSaved(const std::string& text, const std::string& nativePath,
                 const OscarSaver& saveForOscar) override;
  void WaitForWorker() override;
  // A Yes/No question over the confirmation, No by default.
  bool MayReplace(const std::vector<std::filesystem::path>& existing) override;
  // Into the user's history, as a finished download's nights go.
  std::string KeepUnsavedInHistory(const MemoryImage& image) override;

  // Routes the worker's messages to the user-interface thread (see main()).
  MessageRelay& Relay() { return relay_; }

 private:
  HINSTANCE instance_;
  Texts texts_;
  MessageRelay relay_;
  WorkerThread worker_;
  Win32DownloadDialog* mainWindow_ = nullptr;
  HWND front_ = nullptr;  // the confirmation, while Save for OSCAR may ask over it
  RelayWake wake_;
};

}  // namespace dovra
