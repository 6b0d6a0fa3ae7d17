// SPDX-License-Identifier: MIT
// The worker's start, quiet-line check, receive loop, cancel, failure and completion paths.
// The stream has no header or checksum, so the worker makes sure that what it stores is the
// stream its own start command asked for: it starts only on a quiet line, and it gives up when
// it fell behind a logger that was sending faster than the cable could hold.
#include "dovra/transfer_worker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "dovra/csv_export.h"
#include "dovra/driver_table.h"
#include "dovra/output_file.h"

namespace dovra {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kSettlePauseMs = 150;
constexpr FT_DWORD kLargestRead = 600;
constexpr FT_DWORD kPauseAbove = 400;
constexpr FT_DWORD kResumeBelow = 100;
constexpr const char* kStatusFormat = " Recieved Data  %d Byte";
// Once the device is closed after a failure, the loop only waits for the cancel; it need not
// spin for that.
constexpr std::uint32_t kClosedPollMs = 10;

// The quiet line before a start command. Bytes in flight show within the listen window (longer
// than a USB cable's 16 ms latency timer); after the pause command the logger must stay silent
// for the quiet span, long past its own latency and the cable's. A logger that ignores the
// pause has sent even a whole memory (11.4 s at 115200 baud) by the busy limit.
constexpr std::uint32_t kListenWindowMs = 30;
constexpr std::uint32_t kQuietPollMs = 5;
constexpr auto kQuietSpan = 100ms;
constexpr auto kAnnounceAfter = 300ms;
constexpr auto kBusyLimit =
    std::chrono::duration<double>(kImageSize / kLoggerBytesPerSecond) + 2 * kQuietSpan;

// A pass that found the queue empty, or nearly, waits this long for more bytes: at 115200
// baud some 92 bytes arrive meanwhile, far below the pause threshold, and the processor is
// left alone. (A queue query answers promptly, so the loop cannot leave the waiting to it.)
constexpr std::uint32_t kIdlePassMs = 8;
// A pass that found fewer bytes than two such waits bring was looking at a trickle at the line
// rate; one that found more reads on at once, so that a fast line is not held back.
constexpr FT_DWORD kIdleBelow =
    static_cast<FT_DWORD>(2 * kIdlePassMs * kLoggerBytesPerSecond / 1000);

// The cable buffer that the reader is built for. A worker held up (a busy or suspended
// machine) while the logger was sending may have let more than this arrive, and then the cable
// dropped bytes: the memory would be short, or shifted by what followed it.
constexpr double kCableBufferBytes = 4096;
// Bytes that must have arrived during the hold-up to show that the logger was sending then,
// and not paused, silent or done.
constexpr FT_DWORD kArrivedWhileBehind = kLargestRead;

double Seconds(WorkerClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string FormatSeconds(WorkerClock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", Seconds(d));
  return text;
}

// The first offset at which the two images differ, or none.
std::optional<std::size_t> FirstDifference(const MemoryImage& a, const MemoryImage& b) {
  const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin());
  if (left == a.end()) return std::nullopt;
  return static_cast<std::size_t>(left - a.begin());
}

class Worker {
 public:
  Worker(TransferState& state, DriverTable& driver, const WorkerEnvironment& environment,
         const WorkerOptions& options)
      : state_(state), driver_(driver), env_(environment), options_(options) {}

  WorkerOutcome Run() {
    state_.bytesReceived = 0.0;
    state_.csvWritten = 0;
    state_.devicePresent = 1;
    if (driver_.BindDriverAndOpenPort() == 0) return FailLinkSetUp();
    env_.sleep(kSettlePauseMs);
    if (!OpenOutput()) return FailOutput();
    const int reads = options_.verify ? 2 : 1;
    std::unique_ptr<MemoryImage> firstRead;
    for (int read = 1; read <= reads; ++read) {
      if (const Step step = ReadMemory(read); step != Step::kGoOn) return End(step);
      if (read < reads) firstRead = std::make_unique<MemoryImage>(state_.memoryImage);
    }
    if (firstRead) {
      if (const auto offset = FirstDifference(*firstRead, state_.memoryImage)) {
        return FailReadsDiffer(*offset);
      }
    }
    return Complete();
  }

 private:
  enum class Step { kGoOn, kCancel, kLineBusy, kBytesLost };
  enum class PassResult { kGoOn, kComplete, kFellBehind };

  // One whole read of the memory: a quiet line, the start command, the receive loop.
  Step ReadMemory(int read) {
    state_.readNumber = read;
    if (read > 1) {
      received_ = 0;
      state_.bytesReceived = 0.0;
      // The link went after the first read was whole: the second cannot start.
      if (deviceClosed_) state_.linkClosed = 1;
    }
    if (const Step step = WaitForQuietLine(); step != Step::kGoOn) return step;
    StartLogger();
    state_.workerReady = 1;
    return ReceiveLoop();
  }

  WorkerOutcome End(Step step) {
    switch (step) {
      case Step::kLineBusy:
        return FailAfterStart(
            WorkerOutcome::kLineBusy,
            Texts(env_.language).Format(TextId::kLineBusy, {FormatSeconds(busyFor_)}));
      case Step::kBytesLost:
        return FailAfterStart(
            WorkerOutcome::kBytesLost,
            Texts(env_.language).Format(TextId::kBytesLost, {FormatSeconds(behindFor_)}));
      default:
        return Cancel();
    }
  }

  WorkerOutcome FailLinkSetUp() {
    driver_.DriverClose();
    driver_.FreeDriverLibrary();
    // The dialog reads devicePresent once it sees workerDone, so it must be cleared first.
    state_.devicePresent = 0;
    state_.workerReady = 1;
    state_.workerDone = 1;
    return WorkerOutcome::kLinkFailed;
  }

  bool OpenOutput() {
    auto created = ReplacingFile::Create(PathFromNativeBytes(state_.OutputPath()));
    if (!created) {
      outputError_ = created.message();
      return false;
    }
    output_ = std::move(created).value();
    state_.outputFile = output_->TakeStream();
    return true;
  }

  // Ends like a failed set-up, but the device was fine: the user hears about the file instead.
  WorkerOutcome FailOutput() {
    env_.report(Texts(env_.language).Format(TextId::kCsvNotCreated, {outputError_}));
    driver_.DriverClose();
    driver_.FreeDriverLibrary();
    state_.workerReady = 1;
    state_.workerDone = 1;
    return WorkerOutcome::kOutputFailed;
  }

  std::string NothingWritten() const {
    return Texts(env_.language)
        .Format(TextId::kNothingWritten, {PathText(PathFromNativeBytes(state_.OutputPath()))});
  }

  // The device was fine but what it brought cannot be trusted: the user hears why, and the
  // chosen file stays as it was.
  WorkerOutcome FailAfterStart(WorkerOutcome outcome, const std::string& why) {
    DiscardOutput();
    if (!deviceClosed_) driver_.DriverClose();
    driver_.FreeDriverLibrary();
    env_.report(why + " " + NothingWritten());
    state_.lineBusy = 0;
    state_.workerReady = 1;
    state_.workerDone = 1;
    return outcome;
  }

  WorkerOutcome FailReadsDiffer(std::size_t offset) {
    char where[64];
    std::snprintf(where, sizeof where, "%lu (0x%05lX)", static_cast<unsigned long>(offset),
                  static_cast<unsigned long>(offset));  // under 131072: fits any long
    return FailAfterStart(WorkerOutcome::kReadsDiffer,
                          Texts(env_.language).Format(TextId::kReadsDiffer, {where}));
  }

  WorkerClock::time_point Now() const { return env_.now ? env_.now() : WorkerClock::now(); }

  // False when the query failed: the device is then closed.
  bool QueryQueue(FT_DWORD& waiting) {
    if (driver_.DriverGetQueueStatus(&waiting) == FT_OK) return true;
    CloseAfterFailure();
    return false;
  }

  // A logger that is still sending (the stream of a cancelled download, say) would go on
  // doing so after the receive purge until the start command reached it, and those bytes
  // would shift the new memory. So the worker listens first; a quiet line costs the listen
  // window and nothing else.
  Step WaitForQuietLine() {
    if (deviceClosed_) return Step::kGoOn;
    driver_.DriverPurge(FT_PURGE_RX);  // what arrives from now on is the logger's current state
    env_.sleep(kListenWindowMs);
    FT_DWORD waiting = 0;
    if (!QueryQueue(waiting) || waiting == 0) return Step::kGoOn;
    return PauseAndWaitForQuiet();
  }

  Step PauseAndWaitForQuiet() {
    Send(kPauseCommand);
    const WorkerClock::time_point since = Now();
    WorkerClock::time_point lastByte = since;
    bool announced = false;
    for (;;) {
      if (state_.cancelRequested == 1) return Step::kCancel;
      FT_DWORD waiting = 0;
      if (!QueryQueue(waiting)) return Step::kGoOn;  // the receive loop waits for the cancel
      const WorkerClock::time_point now = Now();
      if (waiting > 0) {
        driver_.DriverPurge(FT_PURGE_RX);
        lastByte = now;
      } else if (now - lastByte >= kQuietSpan) {
        break;
      }
      busyFor_ = now - since;
      if (busyFor_ >= kBusyLimit) return Step::kLineBusy;
      if (!announced && busyFor_ >= kAnnounceAfter) {
        AnnounceWait();
        announced = true;
      }
      env_.sleep(kQuietPollMs);
    }
    driver_.DriverPurge(FT_PURGE_RX);  // nothing of the old stream may come before the start
    state_.lineBusy = 0;
    return Step::kGoOn;
  }

  // A logger that ignores the pause is waited out in view: the dialog shows itself with the
  // text, and Cancel works from then on.
  void AnnounceWait() {
    state_.statusText.Set(Texts(env_.language).Get(TextId::kWaitingForQuietStatus));
    state_.lineBusy = 1;
    state_.workerReady = 1;
  }

  void StartLogger() {
    if (deviceClosed_) return;
    driver_.DriverPurge(FT_PURGE_TX);
    const FT_STATUS status = Send(kStartCommand);
    if (status != FT_OK && status != FT_IO_ERROR) {
      CloseAfterFailure();
      return;
    }
    driver_.DriverPurge(FT_PURGE_RX);  // whatever came before the start command is not memory
    paused_ = false;
  }

  FT_STATUS Send(std::uint8_t command) {
    std::uint8_t byte = command;
    FT_DWORD written = 0;
    return driver_.DriverWrite(&byte, 1, &written);
  }

  // After a failed start command or queue query nothing more is taken from the device and it
  // is not called again; only a cancel ends the loop.
  void CloseAfterFailure() {
    driver_.DriverClose();
    deviceClosed_ = true;
    state_.linkClosed = 1;
  }

  Step ReceiveLoop() {
    lastQuery_ = Now();
    leftInQueue_ = 0;
    sendingBefore_ = false;
    toldToSend_ = true;  // the start command has just gone out
    for (;;) {
      if (deviceClosed_) {
        env_.sleep(kClosedPollMs);
      } else {
        switch (RunPass()) {
          case PassResult::kComplete:
            return Step::kGoOn;
          case PassResult::kFellBehind:
            return Step::kBytesLost;
          case PassResult::kGoOn:
            break;
        }
      }
      if (state_.cancelRequested == 1) return Step::kCancel;
    }
  }

  bool MemoryWhole() const { return received_ >= kImageSize; }

  PassResult RunPass() {
    if (driver_.DriverGetQueueStatus(&queueCount_) != FT_OK) {
      // The cable went after the last byte but before the empty pass that confirms the end:
      // the memory is whole, and the link is not needed any more.
      if (MemoryWhole()) {
        driver_.DriverClose();
        deviceClosed_ = true;
        return PassResult::kComplete;
      }
      CloseAfterFailure();
      return PassResult::kGoOn;
    }
    if (FellBehind()) return PassResult::kFellBehind;
    if (queueCount_ == 0) {
      if (MemoryWhole()) return PassResult::kComplete;
      if (paused_) {
        Resume();  // the logger sends again at once: look again soon
      } else {
        env_.sleep(kIdlePassMs);
      }
      return PassResult::kGoOn;
    }
    if (ReadAndStore() == PassResult::kComplete) return PassResult::kComplete;
    ControlFlow();
    if (queueCount_ < kIdleBelow) env_.sleep(kIdlePassMs);  // a trickle: let it gather
    return PassResult::kGoOn;
  }

  // Whether the worker was held up so long since its last query, while the logger was sending,
  // that more may have arrived than the cable holds. It needs the logger to have been sending
  // just before (bytes waiting then, or a start or resume command not yet answered by a byte)
  // and during the hold-up (many bytes waiting now): a logger that was paused, silent or done
  // loses nothing however long the worker was away.
  bool FellBehind() {
    const WorkerClock::time_point now = Now();
    const WorkerClock::duration away = now - lastQuery_;
    lastQuery_ = now;
    const FT_DWORD left = leftInQueue_;
    const bool wasSending = sendingBefore_ || toldToSend_;
    sendingBefore_ = queueCount_ > 0;
    if (sendingBefore_) toldToSend_ = false;
    leftInQueue_ = queueCount_;  // until a read takes some
    if (MemoryWhole() || !wasSending || queueCount_ < left + kArrivedWhileBehind) return false;
    const double mayHaveArrived = left + Seconds(away) * kLoggerBytesPerSecond;
    if (mayHaveArrived <= kCableBufferBytes) return false;
    behindFor_ = away;
    return true;
  }

  PassResult ReadAndStore() {
    const FT_DWORD toRead = std::min(queueCount_, kLargestRead);
    FT_DWORD got = 0;
    const FT_STATUS status = driver_.DriverRead(buffer_.data(), toRead, &got);
    if ((status != FT_OK && status != FT_IO_ERROR) || got == 0) return PassResult::kGoOn;
    got = std::min(got, toRead);  // a driver that claims more than was asked for is not believed
    leftInQueue_ = queueCount_ - got;
    return Store(got);
  }

  // Stores a read's bytes and publishes the count and its text once for the read: the
  // dialog looks only every 15 ms, and one text per byte cost more than the rest of a pass.
  PassResult Store(FT_DWORD got) {
    const std::size_t room = kImageSize - std::min(received_, kImageSize);
    const std::size_t stored = std::min<std::size_t>(got, room);
    if (stored > 0) {
      std::memcpy(state_.memoryImage.data() + received_, buffer_.data(), stored);
      received_ += stored;
      char text[64];
      std::snprintf(text, sizeof text, kStatusFormat, static_cast<int>(received_));
      state_.statusText.Set(text);  // before the count, so that a new count finds its text
      state_.bytesReceived = static_cast<double>(received_);
    }
    if (got == stored) return PassResult::kGoOn;
    // One byte past the memory means the logger has sent it all; the rest is dropped.
    received_ = kImageSize + 1;
    state_.bytesReceived = static_cast<double>(received_);
    return PassResult::kComplete;
  }

  // Decided by the count before the read: the logger keeps sending while the command travels.
  void ControlFlow() {
    if (queueCount_ > kPauseAbove && !paused_) {
      Send(kPauseCommand);
      paused_ = true;
    } else if (queueCount_ < kResumeBelow && paused_) {
      Resume();
    }
  }

  void Resume() {
    Send(kResumeCommand);
    paused_ = false;
    toldToSend_ = true;
  }

  void DiscardOutput() {
    state_.outputFile.reset();
    output_.reset();  // removes the temporary file; the chosen file stays as it was
  }

  WorkerOutcome Cancel() {
    if (!deviceClosed_) driver_.DriverClose();
    driver_.FreeDriverLibrary();
    DiscardOutput();
    state_.lineBusy = 0;
    state_.workerReady = 0;
    return WorkerOutcome::kCancelled;
  }

  WorkerOutcome Complete() {
    Status written = ExportCsv(state_.memoryImage, std::move(state_.outputFile));
    if (written) written = output_->Commit();
    output_.reset();
    // The port is given back as soon as the memory is on disk, rather than left to the end of
    // the process: the driver table may be destroyed (and its library unloaded) before that.
    if (!deviceClosed_) driver_.DriverClose();
    deviceClosed_ = true;
    driver_.FreeDriverLibrary();
    if (written) {
      state_.csvWritten = 1;
    } else {
      env_.report(
          Texts(env_.language)
              .Format(TextId::kCsvNotWritten,
                      {PathText(PathFromNativeBytes(state_.OutputPath())), written.message()}));
    }
    state_.workerDone = 1;  // last: the file is complete (or untouched) when this is seen
    return written ? WorkerOutcome::kDone : WorkerOutcome::kExportFailed;
  }

  TransferState& state_;
  DriverTable& driver_;
  const WorkerEnvironment& env_;
  const WorkerOptions& options_;
  std::optional<ReplacingFile> output_;
  std::string outputError_;
  std::array<std::uint8_t, kLargestRead> buffer_{};
  std::size_t received_ = 0;  // of this read; one past the memory once the logger sent more
  FT_DWORD queueCount_ = 0;
  bool paused_ = false;
  bool deviceClosed_ = false;
  // For FellBehind: the last query's time, what the last read left waiting, and whether the
  // logger was sending at the last query.
  WorkerClock::time_point lastQuery_{};
  FT_DWORD leftInQueue_ = 0;
  bool sendingBefore_ = false;
  // A start or resume command went out and no byte has been seen since: the logger may be
  // sending although the last query found nothing yet.
  bool toldToSend_ = false;
  WorkerClock::duration behindFor_{};
  WorkerClock::duration busyFor_{};
};

}  // namespace

WorkerOutcome RunTransferWorker(TransferState& state, DriverTable& driver,
                                const WorkerEnvironment& environment,
                                const WorkerOptions& options) {
  return Worker(state, driver, environment, options).Run();
}

void TransferWorker(TransferState& state, DriverTable& driver, Language language) {
  const WorkerEnvironment environment{
      [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [&driver](const std::string& message) { driver.ShowMessage(message); },
      {},
      language,
  };
  RunTransferWorker(state, driver, environment);
}

}  // namespace dovra
