// InitInstance, step by step.
#include "dovra/logger_app.h"

#include "dovra/transfer_worker.h"

namespace dovra {

bool CTARN_LoggerApp::InitInstance() {
  const SaveAsOptions saveAs;
  const std::optional<std::string> path = platform_.RunSaveAs(saveAs);
  if (!path) return false;  // cancelled: nothing is created and nothing else is shown

  std::string error;
  if (!state_.SetOutputPath(*path, error)) {
    platform_.ShowAppMessage(error);
    return false;
  }
  std::unique_ptr<ModalDialog> dialog = platform_.CreateDownloadDialog(
      state_, [&state = state_, &driver = driver_] { TransferWorker(state, driver); });
  state_.workerReady = 0;
  state_.cancelRequested = 0;
  state_.workerDone = 0;
  platform_.SetMainWindow(dialog.get());
  dialog->DoModal();
  platform_.SetMainWindow(nullptr);
  // The dialog has raised cancelRequested; a worker still writing the CSV finishes it first.
  platform_.WaitForWorker();
  return false;
}

}  // namespace dovra
