// SPDX-License-Identifier: MIT
// Start-up: asks where to save, hands the path to the download, runs the download dialog once,
// confirms a written file and ends. One start of the program performs at most one download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dovra/download_dialog.h"
#include "dovra/texts.h"
#include "dovra/transfer_state.h"

namespace dovra {
class DriverTable;
}

namespace dovra {

// What the Save-As dialog is built with.
struct SaveAsOptions {
  std::string defaultExtension = ".csv";
  std::string initialName = "DOVRA_memory.csv";
  std::uint32_t flags = 0x82006;  // overwrite prompt, hide read-only, create prompt, explorer
  std::string filter = "CSV File (*.csv)|*.csv|All FIles|*.*|";
};

// Writes the OSCAR files of the night just downloaded into a folder (made when missing) and
// returns what to tell the user: the files, the recordings left out, how to import them; empty
// when the user chose not to replace the files that are there.
using OscarSaver = std::function<std::string(const std::filesystem::path& folder)>;

// Asked before files that exist are replaced; true lets them be replaced.
using ReplaceAsk = std::function<bool(const std::vector<std::filesystem::path>& existing)>;

class AppPlatform {
 public:
  virtual ~AppPlatform() = default;
  // Runs the Save-As dialog; the chosen path's bytes, or none when it was cancelled or failed.
  // Its prompts (replace a file, create a new one) are its own children, in the user's language.
  virtual std::optional<std::string> RunSaveAs(const SaveAsOptions& options) = 0;
  // Builds the download dialog (template 131, no parent) on `state`; the dialog runs `worker`
  // on a thread of its own.
  virtual std::unique_ptr<ModalDialog> CreateDownloadDialog(TransferState& state,
                                                            std::function<void()> worker) = 0;
  virtual void SetMainWindow(ModalDialog* dialog) = 0;
  // The application's message box (exclamation icon, OK button).
  virtual void ShowAppMessage(const std::string& text) = 0;
  // The confirmation that the file at `nativePath` (the Save-As dialog's bytes) was written,
  // saying `text`: a button that shows the file in the desktop's file manager, and Close. A
  // platform that offers "Save for OSCAR" asks for a folder and shows what `saveForOscar` says
  // of writing the night's OSCAR files into it.
  virtual void ShowSaved(const std::string& text, const std::string& nativePath,
                         const OscarSaver& saveForOscar) = 0;
  // Returns once the worker thread, if one was started, has ended, serving its messages
  // meanwhile. A worker that is exporting finishes its file first.
  virtual void WaitForWorker() = 0;
  // Whether the files that exist may be replaced (Save for OSCAR); a platform that does not
  // ask replaces them.
  virtual bool MayReplace(const std::vector<std::filesystem::path>& /*existing*/) { return true; }
  // Keeps the nights of a memory that could not be written into the chosen file in the user's
  // history, where the platform keeps one, and says so in a line (empty: nothing kept).
  virtual std::string KeepUnsavedInHistory(const MemoryImage& /*image*/) { return {}; }
};

// How many recordings a memory holds, the first and last record time where it gives them
// (empty otherwise), and the figures of its newest night (a sleep period of 3 to 24 h, over all
// its recordings), or of its newest recording where it holds no night, as the night's summary
// computes them (none without the data they need), as the confirmation shows them.
struct RecordingSpan {
  std::size_t recordings = 0;
  std::string firstRecord;
  std::string lastRecord;
  std::optional<double> newestOdi3;  // desaturations of 3 points per hour
  std::optional<std::int64_t> newestT90Seconds;
  std::optional<double> newestT90Percent;
  std::optional<unsigned> newestLowestSpo2;
  bool newestIsNight = false;  // the figures are a night's, not a recording's
};
RecordingSpan SummariseRecordings(const MemoryImage& image);

// Writes the OSCAR files of `image` into `folder` as `dovra-cli export --oscar` does (the same
// files, skips and replace rules), and says what was done in the confirmation's words. Files
// that exist are replaced only when `mayReplace` (when given) says so; else nothing is written
// and the text is empty.
std::string SaveForOscar(const Texts& texts, const MemoryImage& image,
                         const std::filesystem::path& folder, const ReplaceAsk& mayReplace = {});

// The confirmation's text: the file, and what it holds.
std::string SavedMessage(const Texts& texts, std::string_view fileText, const RecordingSpan& span);

class CTARN_LoggerApp {
 public:
  // `state` and `driver` are the run's own, handed down to the dialog and its worker; the
  // user's messages are in `texts`.
  CTARN_LoggerApp(AppPlatform& platform, Texts texts, TransferState& state, DriverTable& driver)
      : platform_(platform), texts_(texts), state_(state), driver_(driver) {}

  // Always false: the program ends when it returns.
  bool InitInstance();

 private:
  // Runs the Save-As dialog until it gives a file that can be written, and stores its path;
  // false when the user cancelled or the path cannot be stored.
  bool ChooseOutput();
  // After a whole read whose file could not be written: Save-As again until the memory is in a
  // file (true) or the user cancels, which drops it (false).
  bool SaveElsewhere();
  void ConfirmSaved();

  AppPlatform& platform_;
  Texts texts_;
  TransferState& state_;
  DriverTable& driver_;
};

}  // namespace dovra
