// The worker's start, receive loop, cancel, failure and completion paths. The loop keeps a
// processor busy by design; the driver's queue query waits briefly when nothing is waiting.
#include "dovra/transfer_worker.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "dovra/csv_export.h"
#include "dovra/driver_table.h"
#include "dovra/output_file.h"

namespace dovra {
namespace {

constexpr std::uint32_t kSettlePauseMs = 150;
constexpr FT_DWORD kLargestRead = 600;
constexpr FT_DWORD kPauseAbove = 400;
constexpr FT_DWORD kResumeBelow = 100;
constexpr double kImageBytes = static_cast<double>(kImageSize);
constexpr const char* kStatusFormat = " Recieved Data  %d Byte";
// Once the device is closed after a failure, the loop only waits for the cancel; it need not
// spin for that.
constexpr std::uint32_t kClosedPollMs = 10;

class Worker {
 public:
  Worker(TransferState& state, DriverTable& driver, const WorkerEnvironment& environment)
      : state_(state), driver_(driver), env_(environment) {}

  WorkerOutcome Run() {
    state_.bytesReceived = 0.0;
    state_.csvWritten = 0;
    state_.devicePresent = 1;
    if (driver_.BindDriverAndOpenPort() == 0) return FailLinkSetUp();
    env_.sleep(kSettlePauseMs);
    if (!OpenOutput()) return FailOutput();
    StartLogger();
    state_.workerReady = 1;
    return ReceiveLoop();
  }

 private:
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

  void StartLogger() {
    driver_.DriverPurge(FT_PURGE_TX);
    const FT_STATUS status = Send(kStartCommand);
    if (status != FT_OK && status != FT_IO_ERROR) {
      CloseAfterFailure();
      return;
    }
    driver_.DriverPurge(FT_PURGE_RX);  // whatever came before the start command is not memory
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

  WorkerOutcome ReceiveLoop() {
    for (;;) {
      if (deviceClosed_) {
        env_.sleep(kClosedPollMs);
      } else if (RunPass() == PassResult::kComplete) {
        return Complete();
      }
      if (state_.cancelRequested == 1) return Cancel();
    }
  }

  enum class PassResult { kGoOn, kComplete };

  PassResult RunPass() {
    if (driver_.DriverGetQueueStatus(&queueCount_) != FT_OK) {
      CloseAfterFailure();
      return PassResult::kGoOn;
    }
    if (queueCount_ == 0) {
      if (state_.bytesReceived >= kImageBytes) return PassResult::kComplete;
      if (paused_) Resume();
      return PassResult::kGoOn;
    }
    if (ReadAndStore() == PassResult::kComplete) return PassResult::kComplete;
    ControlFlow();
    return PassResult::kGoOn;
  }

  PassResult ReadAndStore() {
    const FT_DWORD toRead = std::min(queueCount_, kLargestRead);
    FT_DWORD got = 0;
    const FT_STATUS status = driver_.DriverRead(buffer_.data(), toRead, &got);
    if ((status != FT_OK && status != FT_IO_ERROR) || got == 0) return PassResult::kGoOn;
    got = std::min(got, toRead);  // a driver that claims more than was asked for is not believed
    for (FT_DWORD i = 0; i < got; ++i) {
      if (StoreByte(buffer_[i]) == PassResult::kComplete) return PassResult::kComplete;
    }
    return PassResult::kGoOn;
  }

  PassResult StoreByte(std::uint8_t byte) {
    const double received = state_.bytesReceived;
    if (received < kImageBytes) state_.memoryImage[static_cast<std::size_t>(received)] = byte;
    state_.bytesReceived = received + 1.0;
    // One byte past the memory means the logger has sent it all; the rest is dropped.
    if (received + 1.0 > kImageBytes) return PassResult::kComplete;
    char text[256];
    std::snprintf(text, sizeof text, kStatusFormat, static_cast<int>(received + 1.0));
    state_.statusText.Set(text);
    return PassResult::kGoOn;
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
  }

  WorkerOutcome Cancel() {
    if (!deviceClosed_) driver_.DriverClose();
    driver_.FreeDriverLibrary();
    state_.outputFile.reset();
    output_.reset();  // removes the temporary file; the chosen file stays as it was
    state_.workerReady = 0;
    return WorkerOutcome::kCancelled;
  }

  WorkerOutcome Complete() {
    Status written = ExportCsv(state_.memoryImage, std::move(state_.outputFile));
    if (written) written = output_->Commit();
    output_.reset();
    if (written) {
      state_.csvWritten = 1;
    } else {
      env_.report(Texts(env_.language)
                      .Format(TextId::kCsvNotWritten,
                              {PathText(PathFromNativeBytes(state_.OutputPath())),
                               written.message()}));
    }
    state_.workerDone = 1;  // last: the file is complete (or untouched) when this is seen
    return written ? WorkerOutcome::kDone : WorkerOutcome::kExportFailed;
  }

  TransferState& state_;
  DriverTable& driver_;
  const WorkerEnvironment& env_;
  std::optional<ReplacingFile> output_;
  std::string outputError_;
  std::array<std::uint8_t, kLargestRead> buffer_{};
  FT_DWORD queueCount_ = 0;
  bool paused_ = false;
  bool deviceClosed_ = false;
};

}  // namespace

WorkerOutcome RunTransferWorker(TransferState& state, DriverTable& driver,
                                const WorkerEnvironment& environment) {
  return Worker(state, driver, environment).Run();
}

void TransferWorker(Language language) {
  DriverTable& driver = SharedDriverTable();
  const WorkerEnvironment environment{
      [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [&driver](const std::string& message) { driver.ShowMessage(message); },
      language,
  };
  RunTransferWorker(SharedTransferState(), driver, environment);
}

}  // namespace dovra
