// SPDX-License-Identifier: MIT
// The download: sets up the link, makes sure the line is quiet, receives the logger's whole
// memory with pause/resume flow control (twice when verifying), and hands the complete image to
// the CSV export. Runs on its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "dovra/logger_commands.h"
#include "dovra/texts.h"
#include "dovra/transfer_state.h"

namespace dovra {

class DriverTable;

// Why a read was in doubt, so that the memory is read again; the first reason found in a read.
// kNone for a second read that only verifies.
enum class ReadDoubt {
  kNone,
  kHeardBeforeStart,  // bytes were heard in the listen before the start command
  kHeldUp,            // the worker was held up while the logger sent, and bytes piled up
  kBeyondMemory,      // a byte came beyond the memory
  kOverrun,           // the line reported a receive overrun
  kStructure,         // the memory does not hang together as a logger writes it
  kLineError,         // the line reported a parity or framing error or a break
  kReadsDiffer,       // (for a third read) the read before, not in doubt, differs from the first
};

using WorkerClock = std::chrono::steady_clock;

struct WorkerEnvironment {
  std::function<void(std::uint32_t milliseconds)> sleep;
  // Tells the user about a failure of the worker's own; blocks until the user has seen it.
  std::function<void(const std::string& message)> report;
  // The worker's clock, which must move with `sleep`; the steady clock when empty.
  std::function<WorkerClock::time_point()> now;
  // The language of those messages.
  Language language = Language::kEnglish;
};

struct WorkerOptions {
  // Reads the memory at least twice, each time after its own start command, and writes the CSV
  // only when two reads are equal, as the worker does by itself when the first read is in
  // doubt: the stream has no checksum, so this is the one end-to-end check.
  bool verify = false;
};

// Runs the worker on the calling thread; the outcome it returns is also left in
// state.workerOutcome, for the side that joins the thread.
WorkerOutcome RunTransferWorker(TransferState& state, DriverTable& driver,
                                const WorkerEnvironment& environment,
                                const WorkerOptions& options = {});

// The thread's body for the desktop programs: real sleeps, messages in `language` through the
// driver table's message sink, and verifying when state.verifyReads says so.
void TransferWorker(TransferState& state, DriverTable& driver, Language language);

}  // namespace dovra
