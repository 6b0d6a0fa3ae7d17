// SPDX-License-Identifier: MIT
// One download from the command line: the worker on its own thread, progress, Ctrl-C and an
// idle time-out on this one, so that a script never hangs on a silent logger or a pulled cable.
#include "download_command.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include "console.h"
#include "dovra/cli.h"
#include "dovra/driver_table.h"
#include "dovra/image_file.h"
#include "dovra/memory_image.h"
#include "dovra/replacing_file.h"
#include "dovra/transfer_worker.h"
#include "dovra/worker_thread.h"
#include "progress.h"
#include "stop_signals.h"
#include "store_commands.h"

namespace dovra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWatchEvery = std::chrono::milliseconds(20);
constexpr double kImageBytes = static_cast<double>(kImageSize);

// Why the command itself cancelled the worker. A closed link is cancelled too, as the worker's
// loop waits for that, but the worker then ends with its own outcome for it.
enum class StopReason { kNone, kInterrupted, kSilent, kLinkClosed };

// How messages name an output: "-" is standard output. The path's bytes are the command
// line's (the ANSI code page on Windows); messages are UTF-8.
std::string Shown(std::string_view path) {
  return path == "-" ? std::string("standard output") : PathText(PathFromNativeBytes(path));
}

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// " of the second read" or " of the third read" when the memory is read again; nothing for
// the first.
std::string WhichRead(const TransferState& state) {
  switch (state.readNumber) {
    case 2:
      return " of the second read";
    case 3:
      return " of the third read";
    default:
      return "";
  }
}

// Why the worker reads the memory again, for the line that says so.
std::string WhyReadAgain(int doubt) {
  switch (static_cast<ReadDoubt>(doubt)) {
    case ReadDoubt::kHeardBeforeStart:
      return "bytes came before the start command";
    case ReadDoubt::kHeldUp:
      return "this computer was held up while the logger sent, so the cable may have overflowed";
    case ReadDoubt::kBeyondMemory:
      return "bytes came beyond the memory";
    case ReadDoubt::kOverrun:
      return "the line reported lost bytes";
    case ReadDoubt::kStructure:
      return "the memory does not hang together";
    case ReadDoubt::kLineError:
      return "the line reported a garbled byte (a parity or framing error or a break)";
    case ReadDoubt::kReadsDiffer:
      return "the two reads differ";
    case ReadDoubt::kNone:
      break;
  }
  return "verifying";
}

class DownloadWatch {
 public:
  DownloadWatch(TransferState& state, const StopSignals& stopSignals, double idleSeconds, int reads)
      : state_(state),
        stopSignals_(stopSignals),
        idleLimit_(idleSeconds),
        reads_(reads),
        progress_(stderr, StderrIsTerminal()) {}

  // Watches the running worker until it has finished; cancels it as the dialog's Cancel does
  // when the user interrupts, the logger falls silent or the link is lost.
  StopReason Watch(const WorkerThread& worker) {
    double lastCount = -1;
    int lastRead = 0;
    Clock::time_point lastChange = Clock::now();
    while (!worker.Finished()) {
      std::this_thread::sleep_for(kWatchEvery);
      if (stopSignals_.Requested() && reason_ == StopReason::kNone) {
        Stop(StopReason::kInterrupted);  // seen by the worker once its receive loop runs
      }
      if (state_.lineBusy == 1) {
        AnnounceWait();
      } else {
        waitAnnounced_ = false;
      }
      if (state_.workerReady == 0 || state_.lineBusy == 1) {
        lastChange = Clock::now();  // the idle time counts from the start command on
        continue;
      }
      const double received = state_.bytesReceived;
      const int read = state_.readNumber;
      if (read > 1 && read != lastRead) {
        progress_.Finish();
        Say("reading the memory again (read " + std::to_string(read) +
            " of at most 3): " + WhyReadAgain(state_.readDoubt));
      }
      if (received != lastCount || read != lastRead) {
        lastCount = received;
        lastRead = read;
        lastChange = Clock::now();
        // A worker that ended before downloading has nothing to show.
        if (received > 0 || state_.workerDone == 0) {
          const double before = std::max(read - 1, 0) * kImageBytes;
          progress_.Update(before + std::min(received, kImageBytes),
                           std::max(reads_, read) * kImageBytes);
        }
      }
      if (reason_ != StopReason::kNone) continue;  // cancelled: waiting for the worker
      if (state_.linkClosed == 1) {
        Stop(StopReason::kLinkClosed);
      } else if (received < kImageBytes && Seconds(Clock::now() - lastChange) >= idleLimit_) {
        Stop(StopReason::kSilent);
      }
    }
    progress_.Finish();
    return reason_;
  }

 private:
  static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

  // Said once for each wait, on its own line.
  void AnnounceWait() {
    if (waitAnnounced_) return;
    waitAnnounced_ = true;
    progress_.Finish();
    Say("the logger goes on sending although it was asked to pause; waiting for it to stop");
  }

  void Stop(StopReason reason) {
    reason_ = reason;
    state_.cancelRequested = 1;
  }

  TransferState& state_;
  const StopSignals& stopSignals_;
  double idleLimit_;
  int reads_;
  ProgressReporter progress_;
  bool waitAnnounced_ = false;
  StopReason reason_ = StopReason::kNone;
};

// `interrupted`: a stop signal came during the run.
int ReportOutcome(WorkerOutcome outcome, StopReason reason, bool interrupted,
                  const TransferState& state, double idleSeconds) {
  const long received = static_cast<long>(std::min(state.bytesReceived.load(), kImageBytes));
  switch (outcome) {
    case WorkerOutcome::kDone:
      if (const std::string warning = state.imageWarning.Get(); !warning.empty()) Say(warning);
      Say("wrote " + Shown(state.OutputPath()));
      return kExitWritten;
    case WorkerOutcome::kLinkFailed:
      Say("no logger found: check the cable connection or the driver settings");
      return kExitLinkFailure;
    case WorkerOutcome::kOutputFailed:
    case WorkerOutcome::kExportFailed:
      // The worker has said why; a stop that cut a stream short is a cancel.
      return interrupted ? kExitCancelled : kExitOutputFailed;
    case WorkerOutcome::kLineBusy:
    case WorkerOutcome::kBytesLost:
    case WorkerOutcome::kReadsDiffer:
    case WorkerOutcome::kLoggerRecording:
      return kExitLinkFailure;  // the worker has said why
    case WorkerOutcome::kLinkLost:
    case WorkerOutcome::kCancelled:
    case WorkerOutcome::kNotEnded:
      break;
  }
  const std::string kept = state.OutputPath() == "-"
                               ? std::string("; nothing was written to standard output")
                               : "; " + Shown(state.OutputPath()) + " was left as it was";
  const std::string got =
      std::to_string(received) + " of " + std::to_string(kImageSize) + " bytes" + WhichRead(state);
  if (outcome == WorkerOutcome::kLinkLost) {
    Say("the cable was lost after " + got + kept);
    return kExitLinkFailure;
  }
  switch (reason) {
    case StopReason::kSilent:
      Say("the logger fell silent: no byte for " + FormatSeconds(idleSeconds) + " s after " + got +
          kept);
      return kExitLinkFailure;
    default:
      Say("cancelled after " + got + kept);
      return kExitCancelled;
  }
}

}  // namespace

void AddDownloadCommand(CLI::App& app, DownloadOptions& options) {
  CLI::App* download = app.add_subcommand(
      "download", "Download the logger's memory over its cable and write the CSV file.");
  download
      ->add_option("-o,--output", options.output, "the CSV file to write, or - for standard output")
      ->required();
  download->add_option(
      "--image", options.image,
      "also keep the raw " + std::to_string(kImageSize) + "-byte memory image in this file");
  download
      ->add_option("--idle-timeout", options.idleTimeoutSeconds,
                   "give up when no byte arrives for this many seconds")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            double seconds = 0;
            // inf would wait for ever, and nan passes every comparison: both are refused.
            if (!CLI::detail::lexical_cast(text, seconds) || !std::isfinite(seconds) ||
                seconds <= 0) {
              return text + " is not a positive, finite number of seconds";
            }
            return {};
          },
          "POSITIVE"))
      ->capture_default_str();
  download->add_flag("--verify", options.verify,
                     "check by reading twice: read the memory at least twice and write the CSV "
                     "only when two reads are equal byte for byte (takes twice as long); a read "
                     "in doubt is repeated without it");
  AddDownloadStoreOptions(*download, options.store, options.person);
  download->footer(std::string("Exit status: 0 written, 1 link or device failure, 2 bad usage, "
                               "3 cancelled,\n4 output could not be written. ") +
                   kStopHelp +
                   ";\nthe CSV file and the image are only replaced once they are complete.");
}

int RunDownload(const DownloadOptions& options) {
  // This run's own record and driver table; the worker is joined before they go.
  if (const Status kept = CheckDownloadStore(options.store); !kept) {
    Say(kept.message());
    return kExitBadUsage;
  }
  const auto record = std::make_unique<TransferState>();
  TransferState& state = *record;
  if (const Status stored = state.SetOutputPath(options.output); !stored) {
    Say(stored.message());
    return kExitBadUsage;
  }
  // A person the history does not hold is said before anything is sent.
  if (const int checked = CheckDownloadPerson(options.store, options.person);
      checked != kExitWritten) {
    return checked;
  }
  // The image's file is prepared before anything is sent, so that a folder that cannot take
  // it is found now rather than after the whole download.
  std::optional<ReplacingFile> imageFile;
  if (!options.image.empty()) {
    const auto imagePath = PathFromNativeBytes(options.image);
    // "-" is standard output's file too: `--output - --image F > F` would lose the CSV.
    if (Status separate = CheckSeparateFiles({{PathFromNativeBytes(options.output), "the CSV file"},
                                              {imagePath, "the memory image"}});
        !separate) {
      Say(separate.message());
      return kExitBadUsage;
    }
    auto created = ReplacingFile::Create(imagePath);
    if (!created) {
      Say("the memory image cannot be kept, so nothing was downloaded. " + created.message());
      return kExitOutputFailed;
    }
    imageFile = std::move(created).value();
  }
  DriverTable driver([](const std::string& text) { Say(text); });

  const std::unique_ptr<StopSignals> stopSignals = InstallStopSignals();
  if (!stopSignals) return kExitOutputFailed;
  const WorkerEnvironment environment{
      [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [](const std::string& text) { Say(text); },
      {},
  };
  const WorkerOptions workerOptions{.verify = options.verify};
  WorkerThread worker;
  if (!worker.Start([&] { RunTransferWorker(state, driver, environment, workerOptions); })) {
    Say(std::string(Texts(environment.language).Get(TextId::kThreadUnavailable)) +
        ": nothing was downloaded");
    return kExitLinkFailure;
  }
  DownloadWatch watch(state, *stopSignals, options.idleTimeoutSeconds, options.verify ? 2 : 1);
  const StopReason reason = watch.Watch(worker);
  worker.Join();
  const WorkerOutcome outcome = state.workerOutcome;

  int status =
      ReportOutcome(outcome, reason, stopSignals->Requested(), state, options.idleTimeoutSeconds);
  // The raw memory is kept whenever it arrived whole and trusted, even if its CSV could not be
  // written.
  const bool trusted = outcome == WorkerOutcome::kDone || outcome == WorkerOutcome::kExportFailed;
  if (imageFile && trusted) {
    if (Status saved = SaveImageFile(state.memoryImage, std::move(*imageFile)); !saved) {
      Say(saved.message());
      status = kExitOutputFailed;
    }
  }
  if (outcome == WorkerOutcome::kDone) {
    KeepDownloadInHistory(options.store, options.person, state.memoryImage, options.output);
  }
  return status;
}

}  // namespace dovra
