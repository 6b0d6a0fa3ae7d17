// SPDX-License-Identifier: MIT
// The download: sets up the link, makes sure the line is quiet, receives the logger's whole
// memory with pause/resume flow control (twice when verifying), and hands the complete image to
// the CSV export. Runs on its own thread.
//
// A run's phases, in order. One read of the memory is quiet line, start and receive; decide
// makes another (at most three) until the reads settle. Every way out is End (the outcome).
//
//   phase       does, and waits for                        moves on
//   set-up      binds the driver, opens device 0, sets     -> listen; fails: kLinkFailed
//               up the line, lowers the latency timer
//   listen      purges the receive queue and sleeps: the   -> output (first read),
//               first read 150 ms (350 ms when the timer      quiet line (a later read)
//               stayed high), a later one 120 (320) ms
//   output      makes the replacing file for the CSV       -> quiet line; fails: kOutputFailed
//   quiet line  an empty queue ends it at once; a byte     quiet: -> start
//               sends the pause, and the line must then    cancel: kCancelled
//               be silent for the quiet span (bytes        busy for a memory's line time and
//               purged; after 0.3 s lineBusy says so)         two spans: kLineBusy
//   start       purges out, sends 0x01, purges in, and     -> receive
//               raises workerReady
//   receive     passes: query, read up to 600 bytes,       whole (at the full count an empty
//               store, pause above 400 / resume below         pass or a failed query, or a byte
//               100 waiting, then the cancel test             beyond the memory): decide
//                                                          short (in doubt, not paused, 1 s
//                                                             silent): decide
//                                                          cancel: kCancelled
//   decide      checks a whole read (line errors, image)   two equal reads, or a first one in no
//               and compares it with the earlier ones         doubt and no check asked: export
//                                                          else: listen; after three: kBytesLost,
//                                                             kLoggerRecording or kReadsDiffer
//   export      ExportCsv, then the commit                 kDone; fails: kExportFailed
//
// cancelRequested is seen in the quiet line and after each pass, nowhere else. Only the quiet
// line and a read in doubt time out; a read not in doubt waits for a slow logger as long as the
// user does. A line fault (a failed queue query or start command) closes the device and raises
// linkClosed: from then on no phase calls the driver, receive only sleeps until the cancel, and
// the run ends kLinkLost.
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

// The thread's body for the desktop programs: real sleeps, messages in `language` through
// state.messages, and verifying when state.verifyReads says so.
void TransferWorker(TransferState& state, DriverTable& driver, Language language);

}  // namespace dovra
