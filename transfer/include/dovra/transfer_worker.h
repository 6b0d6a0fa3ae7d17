// The download: sets up the link, receives the logger's whole memory with pause/resume flow
// control, and hands the complete image to the CSV export. Runs on its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dovra/logger_commands.h"
#include "dovra/texts.h"
#include "dovra/transfer_state.h"

namespace dovra {

class DriverTable;

// How a run of the worker ended; the dialog reads the flags instead, the command line this.
enum class WorkerOutcome {
  kLinkFailed,    // the link set-up failed; nothing was created
  kOutputFailed,  // the output file could not be created; nothing was sent to the logger
  kCancelled,     // cancelled; the chosen file is as it was
  kExportFailed,  // the memory arrived but the CSV could not be written; the file is as it was
  kDone,          // the CSV file is in place
};

struct WorkerEnvironment {
  std::function<void(std::uint32_t milliseconds)> sleep;
  // Tells the user about a failure of the worker's own; blocks until the user has seen it.
  std::function<void(const std::string& message)> report;
  // The language of those messages.
  Language language = Language::kEnglish;
};

WorkerOutcome RunTransferWorker(TransferState& state, DriverTable& driver,
                                const WorkerEnvironment& environment);

// The thread's entry: the process-wide state and driver table, messages in `language` through
// the driver table's message sink.
void TransferWorker(Language language);

}  // namespace dovra
