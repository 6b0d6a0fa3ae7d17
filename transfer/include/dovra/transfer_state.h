// SPDX-License-Identifier: MIT
// The one record that the user-interface thread and the worker thread share during a download.
// Flags and the byte count are sequentially consistent atomics; the status text is handed over
// whole under a short lock, so the dialog never shows a text that is half rewritten.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "dovra/file_ptr.h"
#include "dovra/memory_image.h"
#include "dovra/result.h"

namespace dovra {

inline constexpr std::size_t kOutputPathCapacity = 2048;  // bytes, with the terminating zero
inline constexpr std::size_t kStatusTextCapacity = 1024;

// How a run of the worker ended, as the worker leaves it in TransferState::workerOutcome.
enum class WorkerOutcome {
  kNotEnded,         // no run has ended on this record: none started, or it still runs
  kLinkFailed,       // the link set-up failed; nothing was created
  kOutputFailed,     // the output file could not be created; nothing was sent to the logger
  kLineBusy,         // the logger never stopped sending, so no start command was sent
  kBytesLost,        // the cable lost bytes while the reader was held up and no read settled it
  kReadsDiffer,      // no two of the reads were equal; nothing written
  kLoggerRecording,  // the reads differ where a recording logger writes; nothing written
  kLinkLost,         // the link went part-way (linkClosed) and the run was then cancelled;
                     // the chosen file is as it was
  kCancelled,        // cancelled; the chosen file is as it was
  kExportFailed,     // the memory arrived but the CSV could not be written; the file is as it was
  kDone,             // the CSV file is in place
};

// What bytesReceived says once the logger sent more than the memory: one byte past it came,
// and ended the read.
inline constexpr double kCountBeyondMemory = static_cast<double>(kImageSize) + 1.0;

// How the worker's messages reach the user: the user interface's side (the desktop programs'
// MessageRelay). Called on the worker thread; shows `text` on the user interface's own thread
// and returns once the user has dismissed it.
class UserMessages {
 public:
  virtual void ShowAndWait(const std::string& text) = 0;

 protected:
  ~UserMessages() = default;
};

class StatusText {
 public:
  // Texts longer than the buffer are cut short; the worker's texts are under 30 bytes.
  void Set(std::string_view text);
  std::string Get() const;

 private:
  mutable std::mutex mutex_;
  std::array<char, kStatusTextCapacity> text_{};
};

// The record the user-interface thread (start-up and the download dialog, or the command line's
// watcher) and the worker thread (the transfer worker and the CSV export it calls) share during
// one download. The desktop program makes one for the whole process, the command line one for
// each run; each starts all zero and lives until the worker thread has ended. Each side writes
// its own fields and polls the other's; the one other thing that crosses is a message for the
// user, which the worker hands to `messages` and waits on.
//
// Rules every field keeps:
// - Start-up stores outputPath, then clears workerReady, cancelRequested and workerDone, in that
//   order, before the dialog starts the worker; starting the thread orders these writes before
//   anything the worker does. Nothing else resets a field between runs: one record, one download
//   (the worker itself resets bytesReceived and workerOutcome as its first step, and
//   bytesReceived again before each further read).
// - Once the worker runs, each field has one writer at a time: the worker writes every field
//   except cancelRequested, which only the dialog (or the watcher) writes; devicePresent is the
//   worker's until it has raised workerDone, and the dialog's after it has seen workerDone = 1.
// - The flags only hold 0 or 1. Readers test workerReady for non-zero, devicePresent for zero,
//   and workerDone and cancelRequested for equality with 1.
// - Order of visibility: after a failed link set-up devicePresent = 0 is visible before
//   workerReady = 1 and workerDone = 1; workerDone = 1 is the worker's last write, so whatever it
//   did before (the file committed or discarded, workerOutcome, imageWarning) is visible with it.
// - A cancelled worker ends without raising workerDone: it clears workerReady and returns (a
//   lost link, linkClosed = 1, ends the same way, on the cancel that the dialog or the watcher
//   raises on seeing the flag). So the dialog learns that the worker ended by polling workerDone
//   on its tick only for a completed or failed run; after a cancel the dialog, which raised it,
//   ends without waiting, and the end of the thread is the only sign that the worker is gone.
//   Until then the memory image and the file are the worker's.
// - How a run ended is learnt one way, by the desktop programs and the command line alike, after
//   the dialog or the watcher has ended: the worker runs on a WorkerThread (worker_thread.h),
//   whose Join (the desktop platform's WaitForWorker) returns once it has ended; workerOutcome
//   then says how.
//
// Phases of the worker, as the other side sees them (the worker's own, with what moves each to
// the next, are tabled in transfer_worker.h):
//   phase                                       workerReady  workerDone  devicePresent
//   not started                                 0            0           0
//   link set-up, output, quiet line, start      0            0           1
//     (workerReady is 1 once the worker announces a wait for a busy line)
//   failed link set-up                          1            1           0, until the dialog's tick
//   receive loop (and the reads after it)       1            0           1
//   export                                      1            0           1
//   ended after the export, or a failure after  1            1           1
//     the set-up (output, busy line, lost bytes, reads that differ)
//   ended on a cancel, or a lost link           0            0           1
//     (workerOutcome kCancelled or kLinkLost)
struct TransferState {
  // The chosen CSV path as the bytes the file dialog (or the command line) gave: at most 2047
  // bytes and a terminating zero, in the system's ANSI code page on Windows. Written once by
  // start-up, through SetOutputPath, before the worker starts; read by the worker when it opens
  // the output, and by both sides for messages. Never cleared.
  std::array<char, kOutputPathCapacity> outputPath{};
  // The CSV stream, opened by the worker and closed by the export; worker thread only.
  // The worker takes it from a replacing file after a good link set-up, the export writes and
  // closes it, and a cancel or a failure drops it, so the chosen file stays as it was.
  FilePtr outputFile;

  // 1 while the link is taken to be usable. Worker: 1 as its first step, 0 when the link set-up
  // fails (before workerReady and workerDone). Dialog: read on each tick that sees workerDone = 1;
  // 0 there means the device message, and the tick sets it back to 1 before it opens that box,
  // so that later ticks do not show it again.
  std::atomic<int> devicePresent{0};
  // The worker has finished its start-up, with or without success: the dialog polls it (at once,
  // then every 600 ms) before it shows itself or starts its timer, so nothing can raise
  // cancelRequested during the link set-up. Start-up: 0 before the dialog runs. Worker: 1 just
  // before each receive loop, when the set-up or the output fails, on any other failure, and as
  // soon as it announces a wait for a busy line; 0 when it ends on a cancel (a lost link too).
  // The command line's watcher reads it to know that the idle time may count.
  std::atomic<int> workerReady{0};
  // The worker has ended with a result: the CSV file is in place (or the export failed and the
  // chosen file stays as it was), or the set-up, the output, the line or the reads failed.
  // Start-up: 0 before the dialog runs. Worker: 1 as its last write; never on a cancel. Dialog:
  // polled on every 15 ms tick; seeing it, the dialog raises cancelRequested (no reader is left)
  // and ends.
  std::atomic<int> workerDone{0};
  // The user interface asks the worker to stop. Start-up: 0 before the dialog runs. Dialog: 1
  // each time its StopTransfer runs (close, destroy, the tick that sees workerDone, a lost link);
  // the command line's watcher: 1 on an interrupt, a silent logger or a lost link. Worker: read
  // at the end of each pass of its receive loop and while it waits for a quiet line, nowhere
  // else; the export does not look at it, so a file being written is finished.
  std::atomic<int> cancelRequested{0};
  // Bytes of the running read since its start command, a whole number: 0 to 131072, and 131073
  // when the logger sent more than the memory. Worker: 0 as its first step and before each further
  // read, then the count after each stored block. Dialog: on every tick; a new value shows
  // statusText and moves the progress bar. The watcher reads it for progress and idle time.
  std::atomic<double> bytesReceived{0.0};
  // Raised by the worker when it closed the device after a failed start command or queue query
  // (for example a pulled cable): no further byte can arrive, so a script need not wait.
  // Never cleared. The worker then only waits for a cancel, and ends with kLinkLost once it
  // comes; the dialog (on its tick) and the watcher see the flag and cancel, the dialog saying
  // at once that the link was lost.
  std::atomic<int> linkClosed{0};
  // Raised while the worker waits, before a start command, for a logger that goes on sending
  // (statusText says so); the wait is not the logger falling silent.
  // Worker only writes it, and clears it when the line is quiet or the run ends; the dialog and
  // the watcher read it so that they do not take the wait for a silent logger.
  std::atomic<int> lineBusy{0};
  // Which read of the memory runs: 1, then 2 and 3 when the memory is read again (verifying,
  // or the first read was in doubt).
  // Worker writes it at the start of each read; the dialog and the watcher read it.
  std::atomic<int> readNumber{0};
  // Why the running read is made (a ReadDoubt, transfer_worker.h): what put the read before it
  // in doubt, kReadsDiffer when that one was not in doubt but differed from the first, kNone for
  // the first read and for a second one that only verifies. Each read's own, set before
  // readNumber moves on.
  // Worker only; read by the command line's watcher for its "reading again" line.
  std::atomic<int> readDoubt{0};
  // 1: the memory is read at least twice and written only when two reads are equal byte for
  // byte (the desktop program's "check by reading twice" setting). Start-up: before the worker
  // starts; the desktop worker reads it once, as it begins. (The command line passes
  // WorkerOptions instead.)
  std::atomic<int> verifyReads{0};
  // How the worker's run ended: kDone when the CSV file is in place under its name, and a run
  // that ended otherwise wrote nothing. Worker: kNotEnded as its first step, the outcome as it
  // ends, before workerDone (or, on a cancel or a lost link, before it returns). Read only once
  // the worker thread has ended (after WaitForWorker or the command line's join): by start-up for
  // the confirmation or the word after a cancel, by the command line for its message and exit
  // status. The one way both learn how a run ended.
  std::atomic<WorkerOutcome> workerOutcome{WorkerOutcome::kNotEnded};
  // The dialog's status line: empty, the " Recieved Data  %d Byte" text for bytesReceived, or the
  // text of a wait for a busy line. Worker: rewritten whole before each new count; dialog: copied
  // when the count it shows changes. The short lock inside keeps each copy whole.
  StatusText statusText;
  // Set by the worker before workerOutcome when reads agreed on a memory that does not hang
  // together as a logger writes it: what looked wrong, for the confirmation. Empty otherwise.
  // Read once the worker has ended (start-up's confirmation, the command line's last lines).
  StatusText imageWarning;

  // Where the desktop worker (TransferWorker) shows its messages for the user: its failures, in
  // the user's language. Set by the download dialog as it is made, before it starts the worker
  // thread, which orders the write before the worker's reads; never cleared, and the user
  // interface's object outlives the thread. Without one the worker writes its messages to standard
  // error. (The command line passes WorkerEnvironment::report instead.)
  UserMessages* messages = nullptr;

  // Worker thread only, until the worker has ended.
  // Offset n holds the n-th byte after the start command of the read that decided. Read by the
  // export, and by start-up and the command line (summary, image file, history) only once the
  // worker thread has ended.
  MemoryImage memoryImage{};

  // Stores `path` whole, or refuses it (the error says why) when it does not fit or holds
  // a zero byte; a cut-short path would name another file.
  Status SetOutputPath(std::string_view path);
  std::string_view OutputPath() const;
};

}  // namespace dovra
