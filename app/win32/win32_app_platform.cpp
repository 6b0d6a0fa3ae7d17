// Start-up's platform on Win32: the Save-As common dialog, the application's message box, and
// the wait for the worker at the end.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <cderr.h>
#include <commdlg.h>

#include <array>
#include <string>

#include "dovra/transfer_worker.h"
#include "dovra/win32_platform.h"
#include "win32_download_dialog.h"
#include "win32_text.h"

namespace dovra {
namespace {

// The dialog's file-name buffer: a path of at most 259 bytes and its terminating zero.
constexpr std::size_t kFileNameBuffer = 260;
constexpr UINT kAppMessageBox = MB_OK | MB_ICONEXCLAMATION;

// "CSV File (*.csv)|*.csv|All FIles|*.*|" as the dialog wants it: each bar a zero byte, and
// one more zero after the closing one.
std::string FilterWithZeros(const std::string& filter) {
  std::string zeros = filter;
  for (char& c : zeros) {
    if (c == '|') c = '\0';
  }
  zeros.push_back('\0');
  return zeros;
}

// The dialog wants the default extension without its period.
std::string WithoutPeriod(const std::string& extension) {
  return !extension.empty() && extension.front() == '.' ? extension.substr(1) : extension;
}

}  // namespace

Win32AppPlatform::Win32AppPlatform(HINSTANCE instance)
    : instance_(instance), relay_([this](const std::string& text) { ShowAppMessage(text); }) {
  relay_.SetWake([this] {
    if (const HWND window = wakeWindow_.load()) PostMessageA(window, kServeRelayMessage, 0, 0);
  });
}

Win32AppPlatform::~Win32AppPlatform() {
  WaitForWorker();
}

std::optional<std::string> Win32AppPlatform::RunSaveAs(const SaveAsOptions& options) {
  const std::string filter = FilterWithZeros(options.filter);
  const std::string extension = WithoutPeriod(options.defaultExtension);
  std::array<char, kFileNameBuffer> file{};
  options.initialName.copy(file.data(), file.size() - 1);

  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = nullptr;
  dialog.hInstance = instance_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = options.flags;
  if (GetSaveFileNameA(&dialog)) return std::string(file.data());

  // A cancel ends the program in silence; a dialog that failed says why before it does.
  const DWORD failure = CommDlgExtendedError();
  if (failure == FNERR_BUFFERTOOSMALL) {
    ShowAppMessage("The chosen path is too long: at most " + std::to_string(kFileNameBuffer - 1) +
                   " bytes are possible. Please choose a shorter one.");
  } else if (failure != 0) {
    ShowAppMessage("The Save-As dialog failed (error " + std::to_string(failure) + ").");
  }
  return std::nullopt;
}

std::unique_ptr<ModalDialog> Win32AppPlatform::CreateDownloadDialog(TransferState& state) {
  return std::make_unique<Win32DownloadDialog>(instance_, *this, state, relay_, worker_,
                                               TransferWorker);
}

void Win32AppPlatform::SetMainWindow(ModalDialog* dialog) {
  mainWindow_ = dynamic_cast<Win32DownloadDialog*>(dialog);
}

void Win32AppPlatform::ShowAppMessage(const std::string& text) {
  const HWND owner = mainWindow_ != nullptr ? mainWindow_->Handle() : nullptr;
  win32::ShowMessageBox(owner, text, kApplicationName, kAppMessageBox);
}

void Win32AppPlatform::WaitForWorker() {
  relay_.ServeUntil([this] { return worker_.Finished(); });
  worker_.Join();
}

}  // namespace dovra
