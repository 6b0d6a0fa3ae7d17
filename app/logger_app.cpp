// SPDX-License-Identifier: MIT
// InitInstance, step by step, and the confirmation after a written file.
#include "dovra/logger_app.h"

#include <cstdio>

#include "dovra/csv_export.h"
#include "dovra/night.h"
#include "dovra/replacing_file.h"
#include "dovra/transfer_worker.h"

namespace dovra {

namespace {

// Whether the file at `nativePath` can be written, or why not: the same opening the worker
// makes, dropped unused, so the answer is the worker's own and nothing is left.
Status CheckOutputWritable(const std::string& nativePath) {
  const Result<ReplacingFile> file = ReplacingFile::Create(PathFromNativeBytes(nativePath));
  if (!file) return file.error();
  return {};
}

}  // namespace

bool CTARN_LoggerApp::ChooseOutput() {
  SaveAsOptions saveAs;
  for (;;) {
    std::optional<std::string> path = platform_.RunSaveAs(saveAs);
    if (!path) return false;  // cancelled: nothing is created and nothing else is shown
    if (const Status stored = state_.SetOutputPath(*path); !stored) {
      platform_.ShowAppMessage(stored.message());
      return false;
    }
    const Status writable = CheckOutputWritable(*path);
    if (writable) return true;
    // A folder the user may not write: said now, and the dialog comes back in that folder.
    platform_.ShowAppMessage(texts_.Format(TextId::kFolderNotWritable, {writable.message()}));
    saveAs.initialName = *path;
  }
}

bool CTARN_LoggerApp::InitInstance() {
  if (!ChooseOutput()) return false;
  std::unique_ptr<ModalDialog> dialog = platform_.CreateDownloadDialog(
      state_, [&state = state_, &driver = driver_, language = texts_.language()] {
        TransferWorker(state, driver, language);
      });
  state_.workerReady = 0;
  state_.cancelRequested = 0;
  state_.workerDone = 0;
  platform_.SetMainWindow(dialog.get());
  const int result = dialog->DoModal();
  platform_.SetMainWindow(nullptr);
  // The dialog has raised cancelRequested; a worker still writing the CSV finishes it first.
  platform_.WaitForWorker();
  // The worker has ended, so the memory image is no longer written and its outcome is said.
  const WorkerOutcome outcome = state_.workerOutcome;
  const std::string file = PathText(PathFromNativeBytes(state_.OutputPath()));
  if (outcome == WorkerOutcome::kDone) {
    ConfirmSaved();
  } else if (outcome == WorkerOutcome::kExportFailed) {
    // The whole memory was read: it is not thrown away because the chosen file failed.
    if (SaveElsewhere()) ConfirmSaved();
  } else if (result == kIdCancel && outcome != WorkerOutcome::kLinkLost) {
    // The user's own Cancel (the dialog has said the same of a lost link already).
    platform_.ShowAppMessage(texts_.Format(SomethingIsAt(PathFromNativeBytes(state_.OutputPath()))
                                               ? TextId::kCancelledKept
                                               : TextId::kCancelledNotCreated,
                                           {file}));
  }
  return false;
}

void CTARN_LoggerApp::ConfirmSaved() {
  const std::string file = PathText(PathFromNativeBytes(state_.OutputPath()));
  std::string saved = SavedMessage(texts_, file, SummariseRecordings(state_.memoryImage));
  if (const std::string warning = state_.imageWarning.Get(); !warning.empty()) {
    saved += "\n\n" + warning;  // what looked wrong in a memory that two reads agree on
  }
  platform_.ShowSaved(saved, std::string(state_.OutputPath()),
                      [this](const std::filesystem::path& folder) {
                        return SaveForOscar(texts_, state_.memoryImage, folder,
                                            [this](const std::vector<std::filesystem::path>& e) {
                                              return platform_.MayReplace(e);
                                            });
                      });
}

bool CTARN_LoggerApp::SaveElsewhere() {
  // The worker has said why the file failed; the nights are safe in the history meanwhile.
  platform_.ShowAppMessage(texts_.Format(TextId::kKeepDownloadOffer,
                                         {platform_.KeepUnsavedInHistory(state_.memoryImage)}));
  SaveAsOptions saveAs;
  saveAs.initialName = std::string(state_.OutputPath());  // in the folder chosen before
  for (;;) {
    const std::optional<std::string> path = platform_.RunSaveAs(saveAs);
    if (!path) {
      platform_.ShowAppMessage(std::string(texts_.Get(TextId::kKeptDownloadDropped)));
      return false;
    }
    saveAs.initialName = *path;
    if (const Status stored = state_.SetOutputPath(*path); !stored) {
      platform_.ShowAppMessage(stored.message());
      continue;
    }
    // The same writing as the worker's: the file appears whole or stays as it was.
    const Status written = ExportCsvFile(state_.memoryImage, PathFromNativeBytes(*path));
    if (written) return true;
    platform_.ShowAppMessage(written.message());
  }
}

namespace {

// "3.48/h", "0:01:00 (0.2 %)", "88 %": as the summary table writes them.
std::string Odi3Text(const Texts& texts, const RecordingSpan& span) {
  if (!span.newestOdi3) return std::string(texts.Get(TextId::kSavedNoFigure));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f/h", *span.newestOdi3);
  return text;
}

std::string T90Text(const Texts& texts, const RecordingSpan& span) {
  if (!span.newestT90Seconds || !span.newestT90Percent) {
    return std::string(texts.Get(TextId::kSavedNoFigure));
  }
  char percent[32];
  std::snprintf(percent, sizeof percent, " (%.1f %%)", *span.newestT90Percent);
  return FormatDuration(*span.newestT90Seconds) + percent;
}

std::string LowestSpo2Text(const Texts& texts, const RecordingSpan& span) {
  if (!span.newestLowestSpo2) return std::string(texts.Get(TextId::kSavedNoFigure));
  return std::to_string(*span.newestLowestSpo2) + " %";
}

}  // namespace

std::string SavedMessage(const Texts& texts, std::string_view fileText, const RecordingSpan& span) {
  std::string text = texts.Format(TextId::kSavedMessage, {fileText});
  text += "\n\n";
  if (span.recordings == 0) {
    text += texts.Get(TextId::kSavedNoRecordings);
  } else if (span.recordings == 1) {
    text += texts.Get(TextId::kSavedOneRecording);
  } else {
    text += texts.Format(TextId::kSavedRecordings, {std::to_string(span.recordings)});
  }
  if (!span.firstRecord.empty() && !span.lastRecord.empty()) {
    text += "\n";
    text += texts.Format(TextId::kSavedTimeSpan, {span.firstRecord, span.lastRecord});
  }
  if (span.recordings > 0) {
    text += "\n";
    text +=
        texts.Format(span.newestIsNight ? TextId::kSavedNightFigures : TextId::kSavedFigures,
                     {Odi3Text(texts, span), T90Text(texts, span), LowestSpo2Text(texts, span)});
  }
  return text;
}

}  // namespace dovra
