// SPDX-License-Identifier: MIT
// One whole `dovra-cli download` through dovra-sim, timed from outside as a user would see it:
// the transfer against the line's limit, the whole command, the reader's CPU, pause and resume.
// Usage: bench_download [--runs N] [--start-delay MS] [--no-unpaced] [--load N]
// (one paced run at 115200 baud takes about 12 s; the unpaced run follows it). --load N keeps
// N busy processes running beside the paced runs, to see how often the reader reads again.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "dovra/memory_image.h"
#include "dovra/unique_fd.h"
#include "run_process.h"

namespace {

using dovra::UniqueFd;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// At ten bits a byte this carries 11520 bytes a second, the rate that the ratios and the unpaced
// multiple are measured against.
constexpr int kPacedBaud = 115200;
constexpr double kImageBytes = static_cast<double>(dovra::kImageSize);
constexpr double kWireSeconds = kImageBytes * 10.0 / kPacedBaud;  // 8N1: ten bits a byte
// Short, so that the whole command can be set against the wire limit, but long enough that
// the simulated logger's first byte never comes before the reader's receive purge.
constexpr int kDefaultStartDelayMs = 20;
// A broken run must end the bench, not hang it.
constexpr auto kRunLimit = 120s;
constexpr const char* kIdleTimeout = "5";
// Used both for the --output argument and to pick the file's inotify event, so the two cannot
// drift apart.
constexpr const char* kCsvName = "download.csv";

// Ctrl-C ends the bench cleanly: the download is cancelled and the temporary folder removed.
volatile std::sig_atomic_t interrupted = 0;

// Sets the flag and no more, as a handler may do little else; WatchCli and the loop in main look
// at it.
extern "C" void OnInterrupt(int) {
  interrupted = 1;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// For the CPU times of wait4: 1 s and 250000 us become 1.25.
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// A folder of its own for each run, removed with all its contents when this goes. An empty path_
// means that none could be made, so callers ask Made first.
class TempFolder {
 public:
  TempFolder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return;
    std::string pattern = (base / "dovra_bench_XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string; path_
    // is set only once the folder exists.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Made() const { return !path_.empty(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// What the simulator's log says about the one download, in seconds after its own start.
struct SimLog {
  // Of the first read, while lastByteSent is of the last: the time between them covers every read
  // when the memory was read again.
  std::optional<double> startCommand;
  std::optional<double> lastByteSent;
  // These four stay at -1 when the log has no end line, or when that line lacks the word.
  long pauses = -1;
  long resumes = -1;
  long dropped = -1;
  long lateMs = -1;
  int reads = 0;  // start commands: more than one when the reader read the memory again
};

// Finds the number that follows a word standing between spaces. For " pauses 3 " and "pauses", the
// match starts at the space and skipping 6 + 2 characters lands on the 3, where atol stops at the
// next non-digit. A missing word gives -1.
long CountAfter(const std::string& line, const std::string& word) {
  const auto at = line.find(" " + word + " ");
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + word.size() + 2);
}

// Each line is taken to start with its time in seconds, which atof reads up to the first character
// that is not part of a number. Lines of other kinds are passed over, and a log that cannot be
// opened leaves the defaults.
SimLog ReadSimLog(const fs::path& path) {
  SimLog log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const double at = std::atof(line.c_str());
    if (line.find(" command 0x01 ") != std::string::npos) {
      if (!log.startCommand) log.startCommand = at;
      ++log.reads;
    } else if (line.find(" complete: ") != std::string::npos) {
      log.lastByteSent = at;  // of the last read
    } else if (line.find(" end (") != std::string::npos) {
      log.pauses = CountAfter(line, "pauses");
      log.resumes = CountAfter(line, "resumes");
      log.dropped = CountAfter(line, "dropped");
      log.lateMs = CountAfter(line, "late");
    }
  }
  return log;
}

// A file that cannot be opened gives an empty text, which PrintProblem takes as nothing said.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of `dovra-cli download`, stamped on this process's steady clock.
struct Run {
  bool ok = false;
  std::string problem;
  int baud = 0;
  double startDelay = 0;
  Clock::time_point simOrigin;  // the simulator's time 0, as near as we can tell
  Clock::time_point spawned;
  // Empty until WatchCli sees the file's name appear in the folder.
  std::optional<Clock::time_point> csvInPlace;
  Clock::time_point exited;
  int exitStatus = -1;
  double userCpu = 0;
  double systemCpu = 0;
  SimLog sim;
  int simStatus = -1;
  std::string cliErrors;

  // Puts a time from the simulator's log on this process's clock, so that it can be subtracted
  // from the moments stamped here. A start command logged at 0.200 with a 20 ms start delay makes
  // the first byte due at simOrigin + 0.220 s.
  Clock::time_point SimTime(double seconds) const {
    return simOrigin +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  // This and FirstByteDue need a logged start command; DownloadOnce sets `ok` only when there is
  // one, so the reports check `ok` first.
  Clock::time_point StartCommand() const { return SimTime(*sim.startCommand); }
  Clock::time_point FirstByteDue() const { return SimTime(*sim.startCommand + startDelay); }
};

// The command's standard output comes back in `output`.
std::optional<pid_t> SpawnCli(const std::string& port, const fs::path& folder, UniqueFd& output) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  UniqueFd readEnd(out[0]);
  // The parent's copy closes on return. Were it kept open, the read end would never report the end
  // of output, and WatchCli would wait until its deadline.
  const UniqueFd writeEnd(out[1]);
  ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
  const std::string errPath = (folder / "cli.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Descriptor 1 now holds the pipe; a second copy in the child would serve nothing.
  posix_spawn_file_actions_addclose(&actions, out[1]);
  // The error text goes to a file rather than a pipe, so the command cannot block on it while
  // WatchCli reads only standard output. DownloadOnce reads the file after the exit.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  dovra::test::SpawnArguments spawn({DOVRA_CLI_PATH, "download", "--output",
                                     (folder / kCsvName).string(), "--idle-timeout", kIdleTimeout},
                                    {"DOVRA_D2XX_PORTS=" + port});
  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, spawn.Argv()[0], &actions, nullptr, spawn.Argv(), spawn.Envp());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  output = std::move(readEnd);
  return pid;
}

// Waits for the CSV to be renamed into place and for the command to end. dovra-cli starts no
// program of its own, so the end of its standard output is the moment it exits.
void WatchCli(Run& run, int inotifyFd, int outFd, pid_t pid) {
  // Counted from the spawn, not from this call, so the limit covers the whole command.
  const auto deadline = run.spawned + kRunLimit;
  bool outputOpen = true;
  bool cancelled = false;
  while (outputOpen && Clock::now() < deadline) {
    // `cancelled` keeps this to one SIGINT; the loop then goes on waiting for the command to end
    // by itself, still under the deadline.
    if (interrupted && !cancelled) {
      ::kill(pid, SIGINT);  // cancels as Ctrl-C in its own terminal would
      cancelled = true;
      run.problem = "interrupted";
    }
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {outFd, POLLIN, 0}};
    // Wakes at least every 100 ms, so that an interrupt landing just before the wait, or the
    // deadline, is noticed even when neither descriptor stirs.
    const int ready = ::poll(fds, 2, 100);
    // Stamped before the reads below, so that handling the events does not count in the measured
    // times.
    const auto now = Clock::now();
    // After EINTR both revents are still the zeros set above, so the tests below do nothing and
    // the loop looks at `interrupted` again.
    if (ready < 0 && errno != EINTR) {
      run.problem = std::string("poll: ") + std::strerror(errno);
      break;
    }
    if (fds[0].revents & POLLIN) {
      alignas(inotify_event) char events[4096];
      const ssize_t got = ::read(inotifyFd, events, sizeof events);
      // One read may bring several records of different lengths. Each is a header plus `len` bytes
      // of padded name, so the step is taken from the record itself; a failed read leaves `got`
      // negative and the loop does not run.
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // `len` is 0 for an event without a name. The first match is kept, so a later event for
        // the same file does not move the time.
        if (event->len > 0 && std::strcmp(event->name, kCsvName) == 0 && !run.csvInPlace) {
          run.csvInPlace = now;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // When the writer goes, poll may report only POLLHUP; the read then returns 0, which marks the
    // exit. Until then the output is read and thrown away, so the command never stalls on a full
    // pipe.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char sink[256];
      if (::read(outFd, sink, sizeof sink) <= 0) {
        outputOpen = false;
        run.exited = now;
      }
    }
  }
  // Reached at the deadline or after a failed poll. The command must be killed, or the wait4 below
  // could block without end.
  if (outputOpen) {
    ::kill(pid, SIGKILL);
    // An earlier reason, such as "interrupted", is the truer one and stays.
    if (run.problem.empty()) {
      run.problem = "dovra-cli did not end within " + std::to_string(kRunLimit.count()) + " s";
    }
    run.exited = Clock::now();
  }
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, because it also gives the CPU time of this one child; a signal
  // during the wait only repeats it.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention: a command killed by SIGKILL (9) reports 137.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.userCpu = Seconds(usage.ru_utime);
  run.systemCpu = Seconds(usage.ru_stime);
}

// Makes the folder, starts the simulator, watches the folder, runs the command, then stops the
// simulator and reads its log. Each step needs the one before it, and a failed one returns a Run
// with `ok` false and the reason in `problem`.
Run DownloadOnce(int baud, int startDelayMs) {
  Run run;
  run.baud = baud;
  run.startDelay = startDelayMs / 1000.0;
  TempFolder folder;
  if (!folder.Made()) {
    run.problem = "cannot make a temporary folder (is TMPDIR a writable folder?)";
    return run;
  }
  const fs::path logPath = folder.Path() / "sim.log";
  // The simulator gets twice the run limit, 240 against 120, so that its own timeout does not end
  // a run that WatchCli still allows.
  auto started = dovra::test::ChildProcess::Start(
      {DOVRA_SIM_PATH, "--generate", "1", "--baud", std::to_string(baud), "--start-delay",
       std::to_string(startDelayMs), "--log", logPath.string(), "--timeout",
       std::to_string(2 * kRunLimit.count())});
  if (!started) {
    run.problem = started.message();
    return run;
  }
  const auto sim = std::move(started).value();
  // The first line printed is the port, which the command is given through its environment.
  const auto port = sim->ReadLine(30s);
  if (!port) {
    run.problem = "dovra-sim did not start: " + sim->ErrorText();
    return run;
  }
  // The simulator's log counts from just before it prints the port, so its time 0 is this
  // moment less a pipe's wake-up: start command times come out a few microseconds late.
  run.simOrigin = Clock::now();

  // The watch must be in place before the command starts, or a quick rename could go unseen.
  // IN_MOVED_TO catches the rename, IN_CREATE a file made directly under its final name.
  const UniqueFd inotify(::inotify_init1(IN_CLOEXEC));
  if (inotify.Get() < 0 ||
      ::inotify_add_watch(inotify.Get(), folder.Path().c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
    run.problem = std::string("inotify: ") + std::strerror(errno);
    return run;
  }
  UniqueFd out;
  // Taken before the spawn, so that creating the process counts in the whole command, as it does
  // for a user.
  run.spawned = Clock::now();
  const auto pid = SpawnCli(*port, folder.Path(), out);
  if (!pid) {
    run.problem = std::string("cannot start dovra-cli: ") + std::strerror(errno);
    return run;
  }
  WatchCli(run, inotify.Get(), out.Get(), *pid);
  run.cliErrors = ReadText(folder.Path() / "cli.err");
  // Stopped before its log is read, so that the closing counts can be in it. No status to be had
  // becomes -1, which counts as a problem below.
  run.simStatus = sim->Stop().value_or(-1);
  run.sim = ReadSimLog(logPath);

  // The first cause found is the one reported, from the command outwards: a failed command would
  // also explain a missing CSV, and a missing CSV an incomplete log.
  if (run.problem.empty() && run.exitStatus != 0) {
    run.problem = "dovra-cli exited with status " + std::to_string(run.exitStatus);
  } else if (run.problem.empty() && !run.csvInPlace) {
    run.problem = "the CSV file never appeared";
  } else if (run.problem.empty() && (!run.sim.startCommand || !run.sim.lastByteSent)) {
    run.problem = "the simulator's log shows no whole download";
  } else if (run.problem.empty() && run.simStatus != 0) {
    run.problem = "dovra-sim reports status " + std::to_string(run.simStatus) +
                  " (3: image not sent whole, 4: bytes dropped)";
  }
  run.ok = run.problem.empty();
  return run;
}

void PrintProblem(const Run& run) {
  std::printf("  FAILED: %s\n", run.problem.c_str());
  if (run.cliErrors.empty()) return;
  std::printf("  dovra-cli said:\n");
  std::istringstream lines(run.cliErrors);
  for (std::string line; std::getline(lines, line);) std::printf("    %s\n", line.c_str());
}

// One entry for each paced run that succeeded, added by ReportPaced; failed runs leave no trace in
// the figures.
struct Summary {
  std::vector<double> ratios, overs, cpuShares;
  std::vector<double> wholeOnce, wholeReadAgain;  // whole command, by whether it read again
};

// Processes that only spin, as a loaded machine has; ended with the bench.
class BusyProcesses {
 public:
  // A fork that fails is passed over, so fewer processes than asked for may run.
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // volatile makes each step a real memory access, so the compiler cannot drop the endless
        // loop.
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    // All are killed before the first is waited for, so none goes on spinning meanwhile; the waits
    // then leave no zombies behind.
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// One figure a line, the seconds in one column.
void Row(const char* label, double seconds, const std::string& note = "") {
  std::printf("  %-64s %7.3f s%s%s\n", label, seconds, note.empty() ? "" : "  ", note.c_str());
}

// `format` must take exactly one double; a text longer than 95 characters is cut.
std::string Format(const char* format, double value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Prints one run and adds its figures to `summary`; a failed run prints its problem and adds
// nothing.
void ReportPaced(const Run& run, Summary& summary) {
  std::printf("paced at %d baud, start delay %.0f ms:\n", run.baud, 1000 * run.startDelay);
  if (!run.ok) return PrintProblem(run);
  // Counted from when the first byte was due, since the start delay belongs to the logger and not
  // to the reader. With a wire time of 12 s, a transfer of 12.06 s would be a ratio of 1.005.
  const double transfer = Seconds(*run.csvInPlace - run.FirstByteDue());
  const double whole = Seconds(run.exited - run.spawned);
  const double cpu = run.userCpu + run.systemCpu;
  const double ratio = transfer / kWireSeconds;
  summary.ratios.push_back(ratio);
  summary.overs.push_back(whole - kWireSeconds);
  summary.cpuShares.push_back(cpu / whole);
  Row("transfer: start command to CSV in place, less the start delay", transfer,
      Format("ratio %.4f to the wire (goal <= 1.005)", ratio));
  Row("whole command: start to exit", whole,
      Format("%+.3f s over the wire (goal <= 0.3 s)", whole - kWireSeconds));
  // This row and the four after it meet end to end, so together they add up to the whole command
  // above. A change to one boundary must be made in both rows that share it.
  Row("  start to start command (process, link set-up, 150 ms settle that is the listen)",
      Seconds(run.StartCommand() - run.spawned));
  Row("  start command to first byte (the logger's start delay)", run.startDelay);
  Row("  first byte to last byte sent (the wire alone is the limit)",
      Seconds(run.SimTime(*run.sim.lastByteSent) - run.FirstByteDue()));
  Row("  last byte sent to CSV in place (last reads, export, rename)",
      Seconds(*run.csvInPlace - run.SimTime(*run.sim.lastByteSent)));
  Row("  CSV in place to exit", Seconds(run.exited - *run.csvInPlace));
  Row("reader CPU, user + system", cpu,
      Format("%.2f%% of the wall time (goal <= 1.5%%, median of 5 runs)", 100 * cpu / whole) +
          Format("; user %.3f", run.userCpu) + Format(", system %.3f", run.systemCpu));
  std::printf("  pauses %ld, resumes %ld; the simulator dropped %ld bytes and was %ld ms late\n",
              run.sim.pauses, run.sim.resumes, run.sim.dropped, run.sim.lateMs);
  std::printf("  reads of the memory: %d%s\n", run.sim.reads,
              run.sim.reads > 1 ? " (read again: the first read was in doubt)" : "");
  (run.sim.reads > 1 ? summary.wholeReadAgain : summary.wholeOnce).push_back(whole);
}

// Has no wire time to compare with, so it gives a rate instead, and the multiple of the 11520
// bytes/s line: 1 MB/s is about 87 times that. Its figures stay out of the summary.
void ReportUnpaced(const Run& run) {
  std::printf("unpaced (the simulator sends as fast as the reader takes bytes):\n");
  if (!run.ok) return PrintProblem(run);
  const double transfer = Seconds(*run.csvInPlace - run.FirstByteDue());
  const double whole = Seconds(run.exited - run.spawned);
  const double cpu = run.userCpu + run.systemCpu;
  Row("first byte to CSV in place", transfer,
      Format("%.0f bytes/s", kImageBytes / transfer) +
          Format(", %.1f x the 115200 baud line", kImageBytes / transfer / (kPacedBaud / 10.0)) +
          " (goal >= 1 MB/s)");
  Row("  last byte sent to CSV in place (last reads, export, rename)",
      Seconds(*run.csvInPlace - run.SimTime(*run.sim.lastByteSent)));
  Row("whole command: start to exit", whole);
  Row("reader CPU, user + system", cpu, Format("%.1f%% of the wall time", 100 * cpu / whole));
  std::printf("  pauses %ld, resumes %ld; the simulator dropped %ld bytes\n", run.sim.pauses,
              run.sim.resumes, run.sim.dropped);
}

// Sorts its own copy, so the caller's order stays. `values` must not be empty. The median is the
// element at size / 2: the third of five, and the upper of the middle two for an even count.
// `scale` turns a share into a percentage.
void PrintRange(const char* what, std::vector<double> values, double scale, const char* format) {
  std::sort(values.begin(), values.end());
  std::printf("  %-22s min ", what);
  std::printf(format, scale * values.front());
  std::printf("  median ");
  std::printf(format, scale * values[values.size() / 2]);
  std::printf("  max ");
  std::printf(format, scale * values.back());
  std::printf("\n");
}

// Returns the exit status for a wrong command line, so that main can return the call itself.
int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--runs N] [--start-delay MS] [--no-unpaced] [--load N]\n",
               program);
  return 2;
}

}  // namespace

// Runs the paced downloads, sums them up, then makes the unpaced one. Exits with 0 when each
// download completed, 1 when one did not, 2 for wrong arguments and 130 when interrupted (128 +
// SIGINT's 2).
int main(int argc, char** argv) {
  int runs = 1;
  int startDelayMs = kDefaultStartDelayMs;
  bool unpaced = true;
  int load = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last fails this test and ends in Usage.
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--start-delay" && i + 1 < argc) {
      startDelayMs = std::atoi(argv[++i]);
    } else if (arg == "--load" && i + 1 < argc) {
      load = std::atoi(argv[++i]);
    } else if (arg == "--no-unpaced") {
      unpaced = false;
    } else {
      return Usage(argv[0]);
    }
  }
  // atoi gives 0 for a text that is no number, so "--runs x" is refused here.
  if (runs < 1 || startDelayMs < 0 || load < 0) return Usage(argv[0]);

  std::printf("dovra-cli download through dovra-sim; wire limit %.0f x 10 / %d = %.3f s\n",
              kImageBytes, kPacedBaud, kWireSeconds);
  std::fflush(stdout);
  Summary summary;
  bool allOk = true;
  // The zeroed flags leave SA_RESTART out, so a blocking call may return with EINTR; the waits in
  // WatchCli allow for that.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  {
    if (load > 0) std::printf("with %d busy processes beside the reader\n", load);
    std::fflush(stdout);
    // Lives only in this block, so the load is gone before the unpaced run.
    const BusyProcesses busy(load);
    for (int i = 0; i < runs && !interrupted; ++i) {
      const Run run = DownloadOnce(kPacedBaud, startDelayMs);
      ReportPaced(run, summary);
      // One failed run decides the exit status, but the remaining runs still go ahead.
      allOk = allOk && run.ok;
      std::fflush(stdout);
    }
  }
  // Works on a copy and picks the same element as PrintRange, but accepts an empty list and gives
  // 0.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  // Every successful paced run is in exactly one of the two lists, so their sizes add up to the
  // number of such runs.
  const std::size_t paced = summary.wholeOnce.size() + summary.wholeReadAgain.size();
  if (paced > 0) {
    std::printf("read again in %zu of %zu paced runs", summary.wholeReadAgain.size(), paced);
    // The comparison needs at least one run of each kind.
    if (!summary.wholeReadAgain.empty() && !summary.wholeOnce.empty()) {
      std::printf("; whole command median %.3f s with, %.3f s without",
                  median(summary.wholeReadAgain), median(summary.wholeOnce));
    }
    std::printf("\n");
  }
  // With a single run the minimum, median and maximum would be the same figure, already printed
  // above.
  if (summary.ratios.size() > 1) {
    std::printf("over %zu paced runs:\n", summary.ratios.size());
    PrintRange("transfer ratio", summary.ratios, 1, "%.4f");
    PrintRange("whole over wire (s)", summary.overs, 1, "%+.3f");
    PrintRange("CPU share (%)", summary.cpuShares, 100, "%.2f");
  }
  if (unpaced && !interrupted) {
    // A baud of 0 asks the simulator for no pacing.
    const Run run = DownloadOnce(0, startDelayMs);
    ReportUnpaced(run);
    allOk = allOk && run.ok;
  }
  // Figures only: a missed goal is not a failure, a download that did not complete is.
  if (interrupted) return 130;
  return allOk ? 0 : 1;
}
