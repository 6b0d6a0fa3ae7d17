// SPDX-License-Identifier: MIT
// The worker, phase by phase as transfer_worker.h tables them: set-up, listen, output, the
// quiet line, start and receive loop of each read, the decision between reads, the one way out.
// The stream has no header or checksum, and the reader cannot know a cable's buffer or burst
// timing. So the worker starts only on a line that has been quiet for longer than any burst
// gap, and it reads the memory again whenever the first read is in doubt: it was held up while
// the logger sent, bytes came beyond the memory or before the start, the line reported an
// overrun, or the image does not hang together. Two equal reads out of at most three decide.
#include "dovra/transfer_worker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "dovra/csv_export.h"
#include "dovra/driver_table.h"
#include "dovra/image_check.h"
#include "dovra/open_link.h"
#include "dovra/replacing_file.h"

namespace dovra {
namespace {

using namespace std::chrono_literals;

constexpr FT_DWORD kLargestRead = 600;
constexpr FT_DWORD kPauseAbove = 400;
constexpr FT_DWORD kResumeBelow = 100;
constexpr const char* kStatusFormat = " Recieved Data  %d Byte";
// Once the device is closed after a failure, the loop only waits for the cancel; it need not
// spin for that.
constexpr std::uint32_t kClosedPollMs = 10;

// The quiet line before a start command. The first read listens through the pause after the
// set-up, a later one for its own span; either is longer than the longest time the cable may
// hold bytes before it hands them over, so a queue that is still empty at its end proves that
// nothing of an earlier stream is on its way. After the pause command the logger must stay
// silent for the quiet span. Over a cable whose latency timer the set-up lowered to 2 ms, bytes
// come in bursts at most some 40 ms apart (USB and the driver's own buffers); one whose timer it
// could not set may hold them for the longest timer there is, 255 ms, so it is listened to for
// longer than that.
struct LineTiming {
  std::chrono::milliseconds quietSpan;
  std::uint32_t firstListenMs;  // the pause after the set-up
  std::uint32_t laterListenMs;
};
constexpr LineTiming kLowLatencyLine{100ms, 150, 120};
constexpr LineTiming kUnknownLatencyLine{std::chrono::milliseconds(kHighestLatencyMs) + 45ms, 350,
                                         320};
constexpr bool ListensLongEnough(const LineTiming& line, std::chrono::milliseconds longestGap) {
  return line.quietSpan > longestGap &&
         std::chrono::milliseconds(line.firstListenMs) > line.quietSpan &&
         std::chrono::milliseconds(line.laterListenMs) > line.quietSpan;
}
static_assert(ListensLongEnough(kLowLatencyLine, 40ms));
static_assert(ListensLongEnough(kUnknownLatencyLine, std::chrono::milliseconds(kHighestLatencyMs)));
constexpr std::uint32_t kQuietPollMs = 5;
constexpr auto kAnnounceAfter = 300ms;
// A logger that ignores the pause has sent even a whole memory (11.4 s at 115200 baud) by then.
constexpr auto kMemoryOnTheLine = std::chrono::duration<double>(kImageSize / kLoggerBytesPerSecond);

// A pass that found the queue empty, or nearly, waits this long for more bytes: at 115200
// baud some 92 bytes arrive meanwhile, far below the pause threshold, and the processor is
// left alone. (A queue query answers promptly, so the loop cannot leave the waiting to it.)
constexpr std::uint32_t kIdlePassMs = 8;
// A pass that found fewer bytes than two such waits bring was looking at a trickle at the line
// rate; one that found more reads on at once, so that a fast line is not held back.
constexpr FT_DWORD kIdleBelow =
    static_cast<FT_DWORD>(2 * kIdlePassMs * kLoggerBytesPerSecond / 1000);

// A hold-up is a gap between two queries in which the line may have brought more than a small
// cable holds: longer than 256 bytes take at the line rate, with at least 256 bytes waiting
// after it. Fewer waiting prove that no cable holding 256 bytes or more overflowed, whatever
// its buffer; the worker cannot know the buffer, so it does not guess it.
constexpr FT_DWORD kSmallestCable = 256;
constexpr auto kHoldUpGap = std::chrono::duration<double>(kSmallestCable / kLoggerBytesPerSecond);
// A read in doubt that has brought no byte for this long, short of the memory and not paused,
// lost its end: the cable dropped bytes, so the logger is done before the count is.
constexpr auto kShortReadSilence = 1000ms;
constexpr int kMostReads = 3;

// Where a logger that records during the download writes: records from its write position on,
// the recording table and the time-stamp ring. Reads that differ only there say so.
constexpr std::size_t kRecordingReach = 256 * kRecordSize;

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

  // The phases of transfer_worker.h in order: set-up, listen, output, then the reads.
  WorkerOutcome Run() {
    if (!SetUpAndListen()) return End(WorkerOutcome::kLinkFailed);
    if (!OpenOutput()) {
      // The device was fine: the user hears about the file instead.
      return End(WorkerOutcome::kOutputFailed,
                 Texts(env_.language).Format(TextId::kCsvNotCreated, {outputError_}));
    }
    return ReadUntilDecided();
  }

 private:
  // Why a read is in doubt; the first reason found is kept.
  using Doubt = ReadDoubt;
  // How the quiet line before a start command ended.
  enum class QuietLine {
    kQuiet,      // no byte for the quiet span: the start command follows
    kLinkGone,   // the device is closed (now or earlier): no start command; receive waits for
                 // the cancel
    kCancelled,  // the user cancelled
    kBusy,       // the logger never stopped sending
  };
  // How one read of the memory ended.
  enum class ReadEnd { kWhole, kShort, kCancelled, kLineBusy };
  // How one pass of the receive loop ended.
  enum class Pass { kNext, kWhole, kShort };

  // Set-up, then the pause after it, which is the first read's listen window.
  bool SetUpAndListen() {
    state_.bytesReceived = 0.0;
    state_.workerOutcome = WorkerOutcome::kNotEnded;
    state_.devicePresent = 1;
    link_.emplace(driver_);
    if (!link_->Ready()) return false;
    line_ = driver_.LatencyTimerLowered() ? kLowLatencyLine : kUnknownLatencyLine;
    driver_.DriverPurge(FT_PURGE_RX);
    env_.sleep(line_.firstListenMs);
    return true;
  }

  // Reads the memory until two reads agree, or one read that nothing put in doubt when no
  // check was asked for, at most kMostReads times.
  WorkerOutcome ReadUntilDecided() {
    std::vector<std::unique_ptr<MemoryImage>> reads;  // the whole ones, in order
    Doubt why = Doubt::kNone;  // the running read is made: none for the first
    for (int read = 1; read <= kMostReads; ++read) {
      switch (ReadMemory(read, why)) {
        case ReadEnd::kCancelled:
          return EndOnCancel();
        case ReadEnd::kLineBusy:
          return FailAfterStart(
              WorkerOutcome::kLineBusy,
              Texts(env_.language).Format(TextId::kLineBusy, {FormatSeconds(busyFor_)}));
        case ReadEnd::kShort:
          KeepShortEnd();
          break;
        case ReadEnd::kWhole:
          Suspect(LineReportedError());
          if (read_.doubt == Doubt::kNone && !CheckImageStructure(state_.memoryImage)) {
            Suspect(Doubt::kStructure);
          }
          reads.push_back(std::make_unique<MemoryImage>(state_.memoryImage));
          if (Settled(reads)) return Complete();
          break;
      }
      if (read_.doubt != Doubt::kNone) anyDoubt_ = true;
      // One read decides only when nothing was in doubt and no check was asked for. That can
      // only be the first: a doubt stays, and a read that stopped short was in doubt.
      if (!anyDoubt_ && !options_.verify) return Complete();
      // Each read says its own reason: a read that was not in doubt is made again only because
      // it differs from an earlier one, or (the second) to verify.
      why = read_.doubt != Doubt::kNone ? read_.doubt
                                        : (reads.size() >= 2 ? Doubt::kReadsDiffer : Doubt::kNone);
    }
    return FailUnsettled(reads);
  }

  void Suspect(Doubt why) {
    if (read_.doubt == Doubt::kNone) read_.doubt = why;
  }

  // One whole read of the memory: (for a later read) its listen window, the quiet line, the
  // start command, the receive loop. `why`: the reason it is made, said before its number.
  ReadEnd ReadMemory(int read, Doubt why) {
    read_ = Reading{};
    state_.readDoubt = static_cast<int>(why);
    state_.readNumber = read;
    if (read > 1) {
      state_.bytesReceived = 0.0;
      ListenAgain();
    }
    switch (WaitForQuietLine()) {
      case QuietLine::kCancelled:
        return ReadEnd::kCancelled;
      case QuietLine::kBusy:
        return ReadEnd::kLineBusy;
      case QuietLine::kQuiet:
        StartLogger();
        break;
      case QuietLine::kLinkGone:
        break;
    }
    state_.workerReady = 1;
    return ReceiveLoop();
  }

  void ListenAgain() {
    if (link_->DeviceClosed()) {
      NoteLinkLost();  // the link went after the read before was whole: this one cannot start
      return;
    }
    driver_.DriverPurge(FT_PURGE_RX);
    env_.sleep(line_.laterListenMs);
  }

  // Whether two of the reads are byte-equal; the memory image then holds one of them.
  bool Settled(const std::vector<std::unique_ptr<MemoryImage>>& reads) {
    if (reads.size() < 2) return false;
    for (std::size_t i = 0; i + 1 < reads.size(); ++i) {
      if (*reads[i] == *reads.back()) return true;
    }
    return false;
  }

  WorkerOutcome FailUnsettled(const std::vector<std::unique_ptr<MemoryImage>>& reads) {
    if (heldUpFor_ > WorkerClock::duration::zero()) {
      return FailAfterStart(
          WorkerOutcome::kBytesLost,
          Texts(env_.language).Format(TextId::kBytesLost, {FormatSeconds(heldUpFor_)}));
    }
    if (reads.size() < 2) {
      return FailAfterStart(WorkerOutcome::kBytesLost,
                            std::string(Texts(env_.language).Get(TextId::kBytesLostOnTheWay)));
    }
    if (OnlyWhereALoggerRecords(*reads.front(), *reads.back())) {
      return FailAfterStart(WorkerOutcome::kLoggerRecording,
                            std::string(Texts(env_.language).Get(TextId::kLoggerRecording)));
    }
    return FailReadsDiffer(*FirstDifference(*reads.front(), *reads.back()));
  }

  // A logger recording meanwhile writes from the first read's write position on, closes
  // recordings in the table and moves its newest time stamp: nothing else changes.
  static bool OnlyWhereALoggerRecords(const MemoryImage& first, const MemoryImage& later) {
    const std::size_t marker = FindWalkStart(first);  // two records after the write position
    const std::size_t from = (marker + kSampleRingSize - 2 * kRecordSize) % kSampleRingSize;
    for (std::size_t i = 0; i < kImageSize; ++i) {
      if (first[i] == later[i] || i >= kRecordingTableOffset) continue;
      if ((i + kSampleRingSize - from) % kSampleRingSize >= kRecordingReach) return false;
    }
    return first != later;
  }

  // The one way out of a run, whatever ended it: the output is dropped unless it was put in
  // place, the device is closed and the library unloaded (the port is given back before a
  // message waits for the user), the user hears `message` if there is one, and the flags say
  // how it ended, workerDone last. A cancelled run does not raise workerDone.
  WorkerOutcome End(WorkerOutcome outcome, const std::string& message = {}) {
    DiscardOutput();
    link_->Release();
    if (!message.empty()) env_.report(message);
    state_.lineBusy = 0;
    state_.workerOutcome = outcome;
    switch (outcome) {
      case WorkerOutcome::kCancelled:
      case WorkerOutcome::kLinkLost:
        state_.workerReady = 0;
        return outcome;
      case WorkerOutcome::kLinkFailed:
        // The dialog reads devicePresent once it sees workerDone, so it must be cleared first.
        state_.devicePresent = 0;
        break;
      default:
        break;
    }
    state_.workerReady = 1;
    state_.workerDone = 1;  // last: the file is complete (or untouched) when this is seen
    return outcome;
  }

  // A cancel is the only way out of a loop that lost its link, so the lost link is told apart
  // here.
  WorkerOutcome EndOnCancel() {
    return End(linkLost_ ? WorkerOutcome::kLinkLost : WorkerOutcome::kCancelled);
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

  std::string NothingWritten() const {
    const std::filesystem::path file = PathFromNativeBytes(state_.OutputPath());
    return Texts(env_.language)
        .Format(SomethingIsAt(file) ? TextId::kNothingWritten : TextId::kNothingCreated,
                {PathText(file)});
  }

  // The device was fine but what it brought cannot be trusted: the user hears why, and the
  // chosen file stays as it was.
  WorkerOutcome FailAfterStart(WorkerOutcome outcome, const std::string& why) {
    return End(outcome, why + " " + NothingWritten());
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
  // would shift the new memory. So the worker has listened since its last purge (the caller's
  // listen window); a quiet line costs that window and nothing else.
  QuietLine WaitForQuietLine() {
    if (link_->DeviceClosed()) return QuietLine::kLinkGone;
    FT_DWORD waiting = 0;
    if (!QueryQueue(waiting)) return QuietLine::kLinkGone;
    if (waiting == 0) return QuietLine::kQuiet;
    Suspect(Doubt::kHeardBeforeStart);
    return PauseAndWaitForQuiet();
  }

  QuietLine PauseAndWaitForQuiet() {
    Send(kPauseCommand);
    const WorkerClock::time_point since = Now();
    WorkerClock::time_point lastByte = since;
    bool announced = false;
    for (;;) {
      if (state_.cancelRequested == 1) return QuietLine::kCancelled;
      FT_DWORD waiting = 0;
      if (!QueryQueue(waiting)) return QuietLine::kLinkGone;
      const WorkerClock::time_point now = Now();
      if (waiting > 0) {
        driver_.DriverPurge(FT_PURGE_RX);
        lastByte = now;
      } else if (now - lastByte >= line_.quietSpan) {
        break;
      }
      busyFor_ = now - since;
      if (busyFor_ >= kMemoryOnTheLine + 2 * line_.quietSpan) return QuietLine::kBusy;
      if (!announced && busyFor_ >= kAnnounceAfter) {
        AnnounceWait();
        announced = true;
      }
      env_.sleep(kQuietPollMs);
    }
    driver_.DriverPurge(FT_PURGE_RX);  // nothing of the old stream may come before the start
    state_.lineBusy = 0;
    return QuietLine::kQuiet;
  }

  // A logger that ignores the pause is waited out in view: the dialog shows itself with the
  // text, and Cancel works from then on.
  void AnnounceWait() {
    state_.statusText.Set(Texts(env_.language).Get(TextId::kWaitingForQuietStatus));
    state_.lineBusy = 1;
    state_.workerReady = 1;
  }

  // On a quiet line, so the device is open.
  void StartLogger() {
    driver_.DriverPurge(FT_PURGE_TX);
    const FT_STATUS status = Send(kStartCommand);
    if (status != FT_OK && status != FT_IO_ERROR) {
      CloseAfterFailure();
      return;
    }
    driver_.DriverPurge(FT_PURGE_RX);  // whatever came before the start command is not memory
    LineReportedError();  // from now on: an error before the start is no fault of this read
  }

  // What the line itself says went wrong with received bytes since the last look: an overrun
  // lost some, a parity or framing error or a break garbled one. A driver library without
  // FT_GetModemStatus, or a port that keeps no count, says nothing, and one may miss an error,
  // so it only adds to the other reasons for doubt.
  Doubt LineReportedError() {
    if (link_->DeviceClosed()) return Doubt::kNone;
    FT_ULONG status = 0;
    if (driver_.DriverGetModemStatus(&status) != FT_OK) return Doubt::kNone;
    if ((status & FT_LINE_STATUS_OVERRUN) != 0) return Doubt::kOverrun;
    if ((status & FT_LINE_STATUS_ERRORS) != 0) return Doubt::kLineError;
    return Doubt::kNone;
  }

  FT_STATUS Send(std::uint8_t command) {
    std::uint8_t byte = command;
    FT_DWORD written = 0;
    return driver_.DriverWrite(&byte, 1, &written);
  }

  // After a failed start command or queue query nothing more is taken from the device and it
  // is not called again; only a cancel ends the loop, and the run then ends as a lost link.
  void CloseAfterFailure() {
    link_->CloseDevice();
    NoteLinkLost();
  }

  void NoteLinkLost() {
    linkLost_ = true;
    state_.linkClosed = 1;
  }

  ReadEnd ReceiveLoop() {
    read_.lastQuery = Now();
    read_.lastByte = read_.lastQuery;
    read_.leftInQueue = 0;
    for (;;) {
      if (link_->DeviceClosed()) {
        env_.sleep(kClosedPollMs);  // the link is lost: only the cancel ends the loop
      } else {
        switch (RunPass()) {
          case Pass::kWhole:
            return ReadEnd::kWhole;
          case Pass::kShort:
            return ReadEnd::kShort;
          case Pass::kNext:
            break;
        }
      }
      if (state_.cancelRequested == 1) return ReadEnd::kCancelled;
    }
  }

  bool MemoryWhole() const { return read_.received == kImageSize; }

  Pass RunPass() {
    if (driver_.DriverGetQueueStatus(&read_.queueCount) != FT_OK) {
      // The cable went after the last byte but before the empty pass that confirms the end:
      // the memory is whole, and the link is not needed any more.
      if (MemoryWhole()) {
        link_->CloseDevice();
        return Pass::kWhole;
      }
      CloseAfterFailure();
      return Pass::kNext;
    }
    NoteHoldUp();
    if (read_.queueCount == 0) {
      if (MemoryWhole()) return Pass::kWhole;
      if (LostItsEnd()) return Pass::kShort;
      if (read_.paused) {
        Resume();  // the logger sends again at once: look again soon
      } else {
        env_.sleep(kIdlePassMs);
      }
      return Pass::kNext;
    }
    if (ReadAndStore() == Pass::kWhole) return Pass::kWhole;
    ControlFlow();
    if (read_.queueCount < kIdleBelow) env_.sleep(kIdlePassMs);  // a trickle: let it gather
    return Pass::kNext;
  }

  // The logger counts as sending from the start command until the read ends, by the commands
  // the worker sent: a pause holds only once it has had time to reach the logger. A gap between
  // two queries while it sent is a hold-up when the queue after it does not prove that nothing
  // overflowed.
  void NoteHoldUp() {
    const WorkerClock::time_point now = Now();
    const WorkerClock::duration away = now - read_.lastQuery;
    // Bytes that came while it was paused show a logger that ignores the pause.
    const bool sending = !read_.paused || read_.lastQuery - read_.pausedAt < PauseTakesHold() ||
                         read_.queueCount > read_.leftInQueue;
    read_.lastQuery = now;
    read_.leftInQueue = read_.queueCount;  // until a read takes some
    if (!sending || away <= kHoldUpGap || read_.queueCount < kSmallestCable) return;
    Suspect(Doubt::kHeldUp);
    heldUpFor_ = std::max(heldUpFor_, away);
  }

  // A read in doubt whose stream stopped short of the memory while the logger was told to
  // send: the cable dropped its end. A read not in doubt waits, as the logger may only be slow,
  // and so does one that stopped where an earlier read stopped, with the same bytes: a cable
  // drops an end wherever the hold-up happens to fall, a logger that stops, where it stops.
  bool LostItsEnd() const {
    return read_.doubt != Doubt::kNone && !read_.paused &&
           Now() - read_.lastByte >= kShortReadSilence && !StopsWhereAnEarlierReadStopped();
  }

  bool StopsWhereAnEarlierReadStopped() const {
    return std::any_of(shortEnds_.begin(), shortEnds_.end(), [this](const auto& earlier) {
      return earlier.size() == read_.received &&
             std::equal(earlier.begin(), earlier.end(), state_.memoryImage.begin());
    });
  }

  void KeepShortEnd() {
    const auto end = state_.memoryImage.begin() + static_cast<std::ptrdiff_t>(read_.received);
    shortEnds_.emplace_back(state_.memoryImage.begin(), end);
  }

  // A paused logger still sends what was under way when the command reached it, and the cable
  // hands it over within its quiet span.
  WorkerClock::duration PauseTakesHold() const { return line_.quietSpan; }

  Pass ReadAndStore() {
    const FT_DWORD toRead = std::min(read_.queueCount, kLargestRead);
    FT_DWORD got = 0;
    const FT_STATUS status = driver_.DriverRead(buffer_.data(), toRead, &got);
    if ((status != FT_OK && status != FT_IO_ERROR) || got == 0) return Pass::kNext;
    got = std::min(got, toRead);  // a driver that claims more than was asked for is not believed
    read_.lastByte = Now();
    read_.leftInQueue = read_.queueCount - got;
    return Store(got);
  }

  // Stores a read's bytes and publishes the count and its text once for the read: the
  // dialog looks only every 15 ms, and one text per byte cost more than the rest of a pass.
  Pass Store(FT_DWORD got) {
    const std::size_t stored = std::min<std::size_t>(got, kImageSize - read_.received);
    if (stored > 0) {
      std::memcpy(state_.memoryImage.data() + read_.received, buffer_.data(), stored);
      read_.received += stored;
      char text[64];
      std::snprintf(text, sizeof text, kStatusFormat, static_cast<int>(read_.received));
      state_.statusText.Set(text);  // before the count, so that a new count finds its text
      state_.bytesReceived = static_cast<double>(read_.received);
    }
    if (got == stored) return Pass::kNext;
    // One byte past the memory means the logger has sent it all; the rest is dropped. A cable
    // that lost bytes on the way would look the same, so the read is in doubt.
    Suspect(Doubt::kBeyondMemory);
    state_.bytesReceived = kCountBeyondMemory;
    return Pass::kWhole;
  }

  // Decided by the count before the read: the logger keeps sending while the command travels.
  void ControlFlow() {
    if (read_.queueCount > kPauseAbove && !read_.paused) {
      Send(kPauseCommand);
      read_.paused = true;
      read_.pausedAt = Now();
    } else if (read_.queueCount < kResumeBelow && read_.paused) {
      Resume();
    }
  }

  void Resume() {
    Send(kResumeCommand);
    read_.paused = false;
  }

  void DiscardOutput() {
    state_.outputFile.reset();
    output_.reset();  // removes the temporary file; the chosen file stays as it was
  }

  // Reads that agree on a memory that does not hang together: it is what the logger holds,
  // and the user hears what looked wrong.
  void NoteFlaw() {
    const ImageCheck check = CheckImageStructure(state_.memoryImage);
    if (check) return;
    const Texts texts(env_.language);
    char where[32];
    std::snprintf(where, sizeof where, "0x%05lX", static_cast<unsigned long>(check.offset));
    state_.imageWarning.Set(
        texts.Format(TextId::kImageFlawWarning, {texts.Get(FlawText(check.flaw)), where}));
  }

  static TextId FlawText(ImageFlaw flaw) {
    switch (flaw) {
      case ImageFlaw::kSpO2AboveRange:
        return TextId::kFlawSpO2AboveRange;
      case ImageFlaw::kNoWriteMarker:
        return TextId::kFlawNoWriteMarker;
      case ImageFlaw::kEntryNotATime:
        return TextId::kFlawEntryNotATime;
      case ImageFlaw::kEntryInterval:
        return TextId::kFlawEntryInterval;
      case ImageFlaw::kTimesGoBack:
        return TextId::kFlawTimesGoBack;
      case ImageFlaw::kStampMarkOffSlot:
        return TextId::kFlawStampMarkOffSlot;
      case ImageFlaw::kNewestStamp:
        return TextId::kFlawNewestStamp;
      case ImageFlaw::kNone:
      case ImageFlaw::kSettings:
        break;
    }
    return TextId::kFlawSettings;
  }

  // The port is given back as soon as the memory is on disk, rather than left to the end of
  // the process: the driver table may be destroyed (and its library unloaded) before that.
  WorkerOutcome Complete() {
    NoteFlaw();
    Status written = ExportCsv(state_.memoryImage, std::move(state_.outputFile));
    if (written) written = output_->Commit();
    output_.reset();
    if (written) return End(WorkerOutcome::kDone);
    const std::filesystem::path file = PathFromNativeBytes(state_.OutputPath());
    return End(
        WorkerOutcome::kExportFailed,
        Texts(env_.language)
            .Format(SomethingIsAt(file) ? TextId::kCsvNotWritten : TextId::kCsvNotWrittenNotCreated,
                    {PathText(file), written.message()}));
  }

  // The run's own.
  TransferState& state_;
  DriverTable& driver_;
  const WorkerEnvironment& env_;
  const WorkerOptions& options_;

  // From the set-up to the end of the run. The link is held from the set-up on; End gives it
  // back, and its destruction on any other way out.
  std::optional<OpenLink> link_;
  LineTiming line_ = kUnknownLatencyLine;  // by what the set-up could do to the cable's timer
  std::optional<ReplacingFile> output_;
  std::string outputError_;
  bool linkLost_ = false;  // the device was closed after a failure; the run ends as a lost link

  // The quiet line: how long the logger went on sending, for the busy line's message.
  WorkerClock::duration busyFor_{};

  // One read (quiet line, start, receive): made anew as each read begins.
  struct Reading {
    std::size_t received = 0;    // bytes stored, at most the memory
    Doubt doubt = Doubt::kNone;  // the first reason found to doubt it
    FT_DWORD queueCount = 0;     // as the last query of the receive loop left it
    FT_DWORD leftInQueue = 0;    // what the last read left waiting
    bool paused = false;         // a pause command was sent, and no resume since
    // For NoteHoldUp and LostItsEnd: when the last query and the last byte came, and when the
    // logger was last told to pause.
    WorkerClock::time_point lastQuery{};
    WorkerClock::time_point lastByte{};
    WorkerClock::time_point pausedAt{};
  };
  Reading read_;
  std::array<std::uint8_t, kLargestRead> buffer_{};

  // Decide: what the reads so far leave.
  std::vector<std::vector<std::uint8_t>> shortEnds_;  // what each read that stopped short held
  bool anyDoubt_ = false;
  WorkerClock::duration heldUpFor_{};  // the longest hold-up of all reads
};

}  // namespace

WorkerOutcome RunTransferWorker(TransferState& state, DriverTable& driver,
                                const WorkerEnvironment& environment,
                                const WorkerOptions& options) {
  return Worker(state, driver, environment, options).Run();
}

void TransferWorker(TransferState& state, DriverTable& driver, Language language) {
  UserMessages* const messages = state.messages;
  const WorkerEnvironment environment{
      [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [messages](const std::string& message) {
        if (messages != nullptr) {
          messages->ShowAndWait(message);
        } else {
          std::fprintf(stderr, "%s\n", message.c_str());
        }
      },
      {},
      language,
  };
  RunTransferWorker(state, driver, environment, {.verify = state.verifyReads == 1});
}

}  // namespace dovra
