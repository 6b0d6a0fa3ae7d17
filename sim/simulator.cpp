// SPDX-License-Identifier: MIT
// dovra-sim's command line and main loop: sets up the memory, the port, its link and the log,
// then serves downloads until it is stopped, times out or pulls its own cable.
#include "dovra/simulator.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "dovra/csv_export.h"
#include "dovra/image_file.h"
#include "dovra/image_generator.h"
#include "dovra/replacing_file.h"
#include "dovra/result.h"
#include "dovra/simulated_logger.h"
#include "dovra/version.h"
#include "pty.h"

namespace dovra {
namespace {

using sim::Clock;

// Turns a command line into one simulator run. The parser fills a single options struct, which is
// then turned into logger settings and a memory image, and the log, the stop signals, the
// pseudo-terminal and its link are set up in that order before the port's path is printed. The
// main loop then passes the reader's bytes through a delay queue to the logger model, lets the
// model send what is due, and sleeps until the earliest next event. Set-up failures return their
// status at once; after the loop the status comes from the model's last download, while the
// printed totals cover the whole run.
struct SimOptions {
  std::string imagePath;
  std::uint32_t seed = 1;
  bool sampleNight = false;
  std::string saveImagePath;
  std::string linkPath;
  std::string logPath;
  std::size_t noise = 0;
  double timeoutSeconds = 0;  // 0: none
  // Taken from the model's own default (200 ms), so that --help shows the true value and copying
  // it back unconditionally changes nothing when the option is absent.
  std::uint32_t startDelayMs = static_cast<std::uint32_t>(sim::LoggerSettings{}.startDelay.count());
  std::size_t stopAfter = 0;
  std::size_t hangUpAfter = 0;
  std::size_t secondDiffersAt = 0;
  std::size_t flipOnceAt = 0;
  std::uint32_t commandDelayMs = 0;
  std::uint32_t burstMs = 0;
  sim::LoggerSettings logger;
};

// Must stay above the two texts below: strings at namespace scope are built in the order they are
// defined, and both texts are joined from this one.
const std::string kSize = std::to_string(kImageSize);

const std::string kDescription =
    "dovra-sim: a simulated DOVRA logger on a pseudo-terminal.\n"
    "\n"
    "It prints the port's path as the first line of standard output; a reader opens that port\n"
    "as it would the cable's (with our driver: DOVRA_D2XX_PORTS=PATH). On the start command\n"
    "0x01 it sends its " +
    kSize +
    "-byte memory in order, paced at --baud; the pause command 0xFA\n"
    "stops the stream and the resume command 0xFB restarts it. Another 0x01 starts the\n"
    "download again from the first byte, so one simulator serves any number of downloads,\n"
    "also after a cancelled one. After a download it stays available until it is stopped\n"
    "(SIGTERM, SIGINT, SIGHUP) or --timeout passes; only --hangup-after ends it by itself.";

// The numbers are written out by hand, so they must be kept in step with SimExitStatus and
// ExitStatusFor.
const std::string kFooter =
    "Exit status, for the last download:\n"
    "  0  the whole memory image was sent, nothing dropped\n"
    "  1  the simulator could not start: pty, --link, --log or --save-image failed\n"
    "  2  bad usage, or the --image file is missing or not exactly " +
    kSize +
    " bytes\n"
    "  3  no whole image was sent: no start command, or the download was still running,\n"
    "     silenced by --stop-after or hung up when the simulator ended\n"
    "  4  every byte was due, but the cable dropped some that the reader left unread";

// Byte counts beyond any sensible download (the image is 128 KiB).
constexpr std::size_t kLargestCount = std::size_t{1} << 26;

// What is served: the memory, and where the port is announced.
void AddSourceOptions(CLI::App& app, SimOptions& o) {
  // The option pointers are kept because the three sources exclude one another. CLI11 applies an
  // exclusion in both directions, so naming two sources is a usage error in either order.
  auto* image =
      app.add_option("--image", o.imagePath, "serve this saved " + kSize + "-byte memory image")
          ->type_name("FILE");
  // Seed 1 is also what is served when no source option is given at all.
  auto* generate =
      app.add_option("--generate", o.seed,
                     "serve a generated logger memory; seed 1 is samples/sample-memory.bin")
          ->type_name("SEED")
          ->capture_default_str()
          ->excludes(image);
  app.add_flag("--sample-night", o.sampleNight,
               "serve the planned night of samples/sample-night.bin, whose figures are known")
      ->excludes(image)
      ->excludes(generate);
  app.add_option("--save-image", o.saveImagePath,
                 "write the memory that is served to FILE before the port is announced")
      ->type_name("FILE");
  app.add_option("--link", o.linkPath,
                 "make a symbolic link PATH to the port (replacing a stale link, never a file); "
                 "removed on exit")
      ->type_name("PATH");
}

// How the line and the cable carry the bytes.
void AddLineOptions(CLI::App& app, SimOptions& o) {
  app.add_option("--baud", o.logger.baud,
                 "line rate in baud, 8N1 (ten bits a byte, so 115200 sends 11520 bytes/s); "
                 "0 sends as fast as the reader takes bytes")
      ->type_name("RATE")
      ->capture_default_str()
      ->check(CLI::Range(0u, 12'000'000u));
  // At least 1: with no buffer the model would never find room, so a paced stream would lose all
  // its bytes and an unpaced one would never move.
  app.add_option("--buffer", o.logger.buffer,
                 "bytes the cable holds for a reader that does not read; when paced, bytes "
                 "beyond it are dropped and counted, when unpaced the simulator waits")
      ->type_name("BYTES")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 24));
  app.add_option(
         "--burst", o.burstMs,
         "hand bytes to the reader in bursts this many milliseconds apart, as a USB "
         "cable's latency timer does (16 ms is a common default); 0 hands them over at once")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(0u, 1'000u));
  app.add_option("--start-delay", o.startDelayMs,
                 "milliseconds from the start command to the first byte; the reader purges its "
                 "receive buffer right after the command, so bytes sent sooner can be lost")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(0u, 60'000u));
}

// The faults of a logger and a cable that a test can ask for.
void AddFaultOptions(CLI::App& app, SimOptions& o) {
  // 0 is a real request, a logger that takes the start command and stays silent, so whether the
  // option was given is asked of the parser and not read from the value. An N at or beyond the end
  // of the stream changes nothing.
  app.add_option("--stop-after", o.stopAfter,
                 "go silent after N bytes of each download (the simulator keeps running)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{0}, kLargestCount));
  app.add_option("--extra", o.logger.extra,
                 "send N bytes more after the image: the image again from its first byte")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{0}, std::size_t{1} << 24));
  // N counts stream bytes the model has decided on, dropped ones included. With N = 131072 the
  // reader can still get the whole image before the port closes, and the exit status is then 0.
  app.add_option("--hangup-after", o.hangUpAfter,
                 "after N bytes, once the reader has taken them (1 s at most), close the port as "
                 "a pulled cable does, and end")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{0}, kLargestCount));
  // This range is only a coarse bound. The limit set by --buffer is checked after parsing, when
  // both values are known whatever their order on the command line.
  app.add_option("--noise", o.noise,
                 "have N bytes of noise waiting in the port before the start command (at most "
                 "--buffer)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{0}, kLargestCount));
  app.add_flag("--ignore-pause", o.logger.ignorePause,
               "keep sending on 0xFA (and take no notice of 0xFB)");
  app.add_option("--command-delay", o.commandDelayMs,
                 "act on each of the reader's commands this many milliseconds after it was "
                 "written, as a USB cable delivers them")
      ->type_name("MS")
      ->check(CLI::Range(0u, 10'000u));
  // Compared with the offset inside the image, so the repeat that --extra sends carries the
  // changed byte too.
  app.add_option("--second-differs-at", o.secondDiffersAt,
                 "from the second start command on, serve the memory with the byte at OFFSET "
                 "changed, as a logger that recorded between two reads")
      ->type_name("OFFSET")
      ->check(CLI::Range(std::size_t{0}, kImageSize - 1));
  // Compared with the position in the stream, so with --extra the repeat of this byte arrives
  // unchanged, unlike with --second-differs-at.
  app.add_option("--flip-once-at", o.flipOnceAt,
                 "in the first download only, invert the byte at OFFSET on the line, as a fault "
                 "that one read meets and the next does not")
      ->type_name("OFFSET")
      ->check(CLI::Range(std::size_t{0}, kImageSize - 1));
}

// The run's log and its end.
void AddRunOptions(CLI::App& app, SimOptions& o) {
  app.add_option("--log", o.logPath,
                 "write every command byte received with its time, the downloads' ends and the "
                 "totals (bytes sent, dropped, pauses, resumes) to FILE")
      ->type_name("FILE");
  // The range alone would let 0 through; PositiveNumber refuses it, which leaves 0 free to mean
  // that no time-out was given.
  app.add_option("--timeout", o.timeoutSeconds, "end after S seconds (fractions allowed)")
      ->type_name("S")
      ->check(CLI::PositiveNumber)
      ->check(CLI::Range(0.0, 1.0e7));
}

// In the order --help lists them.
void AddOptions(CLI::App& app, SimOptions& o) {
  AddSourceOptions(app, o);
  AddLineOptions(app, o);
  AddFaultOptions(app, o);
  AddRunOptions(app, o);
}

std::string Describe(const SimOptions& o, const CLI::App& app) {
  if (o.sampleNight) return "the planned sample night";
  return app.count("--image") ? "the memory image " + o.imagePath
                              : "a generated memory (seed " + std::to_string(o.seed) + ")";
}

// Judges the last download alone: a start command that arrives just before the end resets the
// model's state, so the result is 3 even if the download before it was whole. No start command and
// an unfinished download share the default branch.
int ExitStatusFor(sim::DownloadOutcome outcome) {
  switch (outcome) {
    case sim::DownloadOutcome::kWhole:
      return kSimWholeImageSent;
    case sim::DownloadOutcome::kLossy:
      return kSimBytesDropped;
    default:
      return kSimImageNotSent;
  }
}

// Sums over all downloads, so dropped can be above 0 although a clean retry ends the run with
// status 0. The lateness is cut to whole milliseconds: 1999 us prints as 1 ms.
std::string Totals(const sim::LoggerTotals& t) {
  return "sent " + std::to_string(t.sent) + " dropped " + std::to_string(t.dropped) + " pauses " +
         std::to_string(t.pauses) + " resumes " + std::to_string(t.resumes) + " downloads " +
         std::to_string(t.downloads) + " noise " + std::to_string(t.noise) + " late " +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t.late).count()) +
         " ms";
}

// Hands the status back so that a caller can report and return in one statement. Messages go to
// standard error, as standard output is kept for the port's path.
int Fail(const std::string& message, int status) {
  std::cerr << "dovra-sim: " << message << '\n';
  return status;
}

// The reader's commands on their way to the logger, each with the time it arrives there.
class CommandLine {
 public:
  // One fixed delay for all commands keeps the queue in order of arrival, which is why the methods
  // below look no further than its front.
  explicit CommandLine(Clock::duration delay) : delay_(delay) {}

  void Take(sim::Pty& pty) {
    // One reading of the clock for the whole batch, so bytes read together also arrive together.
    const Clock::time_point now = Clock::now();
    for (std::uint8_t command : pty.ReadCommands()) inFlight_.push_back({command, now + delay_});
  }

  // Hands the logger every command that has arrived by `now`.
  void Deliver(sim::SimulatedLogger& logger, sim::Pty& pty, sim::EventLog& log,
               Clock::time_point now) {
    while (!inFlight_.empty() && inFlight_.front().arrives <= now) {
      // Copied, not bound by reference, because the next line destroys the queue's entry.
      const auto [command, at] = inFlight_.front();
      inFlight_.pop_front();
      // The model gets the arrival time, not the time of this pass, so a late wake-up does not add
      // to the start delay: a start that arrives at 100 ms but is seen at 103 ms still has its
      // first byte due at 300 ms with the default 200 ms.
      logger.OnCommand(command, at);
      if (command == kStartCommand) log.Write(at, "reader port " + pty.ReaderSettings());
    }
  }

  // Serve needs this to wake for a delayed command, since the wait otherwise ends for new bytes, a
  // signal or the model's own deadlines.
  std::optional<Clock::time_point> NextArrival() const {
    if (inFlight_.empty()) return std::nullopt;
    return inFlight_.front().arrives;
  }

 private:
  struct InFlight {
    std::uint8_t command;
    Clock::time_point arrives;
  };
  Clock::duration delay_;
  std::deque<InFlight> inFlight_;
};

// Runs the downloads until a stop signal, the time-out or a hang-up; returns why it ended.
// Commands are taken before anything is sent: a reader purges its port right after a start
// command, and bytes of the old download sent after that purge would shift the new one.
std::string Serve(sim::SimulatedLogger& logger, sim::Pty& pty, const StopSignals& signals,
                  sim::EventLog& log, std::optional<Clock::time_point> deadline,
                  CommandLine& commands) {
  for (;;) {
    commands.Take(pty);
    // Read after Take, so it is not earlier than the stamps given there, and with no
    // --command-delay a command is delivered in the same pass.
    const Clock::time_point now = Clock::now();
    commands.Deliver(logger, pty, log, now);
    // Checked after delivery and before sending: commands that have arrived still count in the
    // totals, but no more bytes go out.
    if (deadline && now >= *deadline) return "time-out";
    std::optional<Clock::time_point> wake = logger.Service(now, pty);
    if (logger.WantsHangUp()) {
      // The loop is left straight away, so the closed port is not read or waited on again.
      pty.HangUp();
      return "hang-up";
    }
    // Takes the earliest of the model's wish, the time-out and the next command: with 50 ms, 5000
    // ms and 16 ms from now it sleeps 16 ms. If all three are empty, the wait has no time limit.
    for (const auto& also : {deadline, commands.NextArrival()}) {
      if (also && (!wake || *also < *wake)) wake = also;
    }
    // A command and a passed time need no branch of their own, as the next pass works out from the
    // clock what is due.
    if (sim::WaitForEvent(pty, signals, wake) == sim::Wakeup::kStop) {
      return sim::StopSignalName(signals.Received());
    }
  }
}

// The options that the logger model takes as they are, or only where they were given.
void TakeLoggerOptions(const CLI::App& app, SimOptions& o) {
  o.logger.startDelay = std::chrono::milliseconds(o.startDelayMs);
  o.logger.burst = std::chrono::milliseconds(o.burstMs);
  // Asks whether the option was given, because 0 is a valid count and a valid offset:
  // --flip-once-at 0 inverts the first byte.
  if (app.count("--stop-after")) o.logger.stopAfter = o.stopAfter;
  if (app.count("--hangup-after")) o.logger.hangUpAfter = o.hangUpAfter;
  if (app.count("--second-differs-at")) o.logger.secondDiffersAt = o.secondDiffersAt;
  if (app.count("--flip-once-at")) o.logger.flipOnceAt = o.flipOnceAt;
}

// The memory to serve into `image`, also saved to --save-image where asked; where that fails,
// the exit status to end with.
std::optional<int> PrepareImage(const SimOptions& o, const CLI::App& app, MemoryImage& image) {
  if (app.count("--image")) {
    auto loaded = ReadImageFile(o.imagePath);
    // An unreadable image counts as bad usage (2), whereas a failed save below means that the
    // simulator cannot start (1).
    if (!loaded) return Fail(loaded.message(), kSimBadUsage);
    image = *loaded;
  } else if (o.sampleNight) {
    image = GeneratePlannedImage(SampleNightPlan());
  } else {
    image = GenerateLoggerImage(o.seed);
  }
  if (!o.saveImagePath.empty()) {
    if (Status saved = SaveImageFile(image, o.saveImagePath); !saved) {
      return Fail(saved.message(), kSimCannotStart);
    }
  }
  return std::nullopt;
}

}  // namespace

int RunSimulator(int argc, char** argv) {
  CLI::App app{kDescription};
  app.name("dovra-sim");
  app.set_version_flag("--version", "dovra-sim (DOVRA Reader) " DOVRA_VERSION);
  app.footer(kFooter);
  SimOptions o;
  AddOptions(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version through this exception as well. Its exit() prints the
    // text and returns 0 for those; its other codes are folded into 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : kSimBadUsage;
  }
  // QueueNoise would cut the surplus off without a word. Equal values pass: 4096 bytes of noise
  // fit a buffer of 4096.
  if (o.noise > o.logger.buffer) {
    return Fail("--noise " + std::to_string(o.noise) + " is more than --buffer " +
                    std::to_string(o.logger.buffer) + " can hold",
                kSimBadUsage);
  }
  TakeLoggerOptions(app, o);
  MemoryImage image{};
  if (const std::optional<int> failed = PrepareImage(o, app, image)) return *failed;
  // Declared before the event log, which keeps the bare file pointer, so the file is closed after
  // the log's last use. Without --log it stays null and the event log writes nothing.
  FilePtr logFile;
  if (!o.logPath.empty()) {
    logFile.reset(std::fopen(o.logPath.c_str(), "w"));
    if (!logFile) {
      return Fail(CannotWriteErrno(o.logPath, errno).message, kSimCannotStart);
    }
  }
  // A reader of our output that went away makes a write fail; it does not end the simulator.
  auto installed = StopSignals::Install(BrokenPipe::kIgnored);
  if (!installed) return Fail(installed.message(), kSimCannotStart);
  const std::unique_ptr<StopSignals> signals = std::move(installed).value();
  // Opened after the stop signals are in place, so that a signal from here on is seen by Serve,
  // which returns and lets the link be removed on the way out.
  auto opened = sim::Pty::Open();
  if (!opened) return Fail(opened.message(), kSimCannotStart);
  const std::unique_ptr<sim::Pty> pty = std::move(opened).value();
  // Declared after the pty, so it is destroyed first and the link goes before the port it points
  // to.
  std::unique_ptr<sim::PortLink> link;
  if (!o.linkPath.empty()) {
    auto created = sim::PortLink::Create(o.linkPath, pty->PortPath());
    if (!created) return Fail(created.message(), kSimCannotStart);
    link = std::move(created).value();
  }

  const Clock::time_point start = Clock::now();
  sim::EventLog log(logFile.get(), start);
  sim::SimulatedLogger logger(image, o.logger, &log);
  log.Write(start, "serving " + Describe(o, app) + " on " + pty->PortPath() + " at " +
                       std::to_string(o.logger.baud) + " baud, buffer " +
                       std::to_string(o.logger.buffer));
  logger.QueueNoise(o.noise);
  // Puts at most 2048 bytes in the port; of 3000 noise bytes the other 952 stay held in the model
  // and follow as the reader makes room, or are discarded by a start command.
  logger.Service(start, *pty);  // the noise waits in the port before anyone can open it

  std::printf("%s\n", pty->PortPath().c_str());
  // Standard output to a pipe is buffered in full, so without the flush a script waiting for the
  // path would not get it while the simulator runs.
  std::fflush(stdout);
  std::cerr << "dovra-sim: logger on " << pty->PortPath()
            << (link ? " (link " + o.linkPath + ")" : std::string()) << " serving "
            << Describe(o, app) << " at " << o.logger.baud << " baud; stop it with Ctrl-C"
            << std::endl;

  // Counted from the same start as the log's times, and left empty when there is no time-out,
  // which Serve takes as no limit.
  std::optional<Clock::time_point> deadline;
  if (o.timeoutSeconds > 0) {
    deadline = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(o.timeoutSeconds));
  }
  CommandLine commands(std::chrono::milliseconds(o.commandDelayMs));
  const std::string reason = Serve(logger, *pty, *signals, log, deadline, commands);
  const std::string summary = "end (" + reason + "): " + Totals(logger.Totals());
  log.Write(Clock::now(), summary);
  std::cerr << "dovra-sim: " << summary << std::endl;
  return ExitStatusFor(logger.LastOutcome());
}

}  // namespace dovra
