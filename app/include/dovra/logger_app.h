// Start-up: asks where to save, hands the path to the download, runs the download dialog once
// and ends. One start of the program performs at most one download.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dovra/transfer_state.h"

namespace dovra {
class DriverTable;
}

namespace dovra {

inline constexpr const char* kApplicationName = "DOVRA Reader";

// What the Save-As dialog is built with.
struct SaveAsOptions {
  std::string defaultExtension = ".csv";
  std::string initialName = "DOVRA_memory.csv";
  std::uint32_t flags = 0x82006;  // overwrite prompt, hide read-only, create prompt, explorer
  std::string filter = "CSV File (*.csv)|*.csv|All FIles|*.*|";
};

// The download dialog as start-up sees it: built, then run modally.
class ModalDialog {
 public:
  virtual ~ModalDialog() = default;
  virtual int DoModal() = 0;
};

class AppPlatform {
 public:
  virtual ~AppPlatform() = default;
  // Runs the Save-As dialog; the chosen path's bytes, or none when it was cancelled or failed.
  virtual std::optional<std::string> RunSaveAs(const SaveAsOptions& options) = 0;
  // Builds the download dialog (template 131, no parent) on `state`; the dialog runs `worker`
  // on a thread of its own.
  virtual std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& state,
                                                            std::function<void()> worker) = 0;
  virtual void SetMainWindow(ModalDialog* dialog) = 0;
  // The application's message box (exclamation icon, OK button).
  virtual void ShowAppMessage(const std::string& text) = 0;
  // Returns once the worker thread, if one was started, has ended, serving its messages
  // meanwhile. A worker that is exporting finishes its file first.
  virtual void WaitForWorker() = 0;
};

class CTARN_LoggerApp {
 public:
  // `state` and `driver` are the run's own, handed down to the dialog and its worker.
  CTARN_LoggerApp(AppPlatform& platform, TransferState& state, DriverTable& driver)
      : platform_(platform), state_(state), driver_(driver) {}

  // Always false: the program ends when it returns.
  bool InitInstance();

 private:
  AppPlatform& platform_;
  TransferState& state_;
  DriverTable& driver_;
};

}  // namespace dovra
