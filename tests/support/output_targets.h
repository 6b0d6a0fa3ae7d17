// SPDX-License-Identifier: MIT
// The kinds of file a user may name as the output (POSIX), each with what must come of it:
// shared by the convert and download tests, so that both commands are held to one table.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace dovra::test {

enum class Outcome {
  kWritten,   // the text is in `file`, which keeps its mode, owner and group
  kStreamed,  // the text went through a FIFO, a device or standard output, which stay as they are
  kRefused,   // a message before anything is written; the target is as it was
  kSameFile,  // output and image are one file: bad usage, the image is as it was
};

// Reads a FIFO on a thread of its own while the program writes it.
class FifoReader {
 public:
  explicit FifoReader(std::filesystem::path fifo);
  ~FifoReader();
  // Everything read once the program is gone (a writer that never came reads as nothing).
  std::string Finish();

 private:
  std::filesystem::path fifo_;
  std::string bytes_;
  std::thread thread_;
};

// One target, set up in a scratch folder.
struct Target {
  std::filesystem::path path{};         // what the program is given
  std::filesystem::path file{};         // where the text ends up (links followed)
  std::vector<std::string> prefix{};    // run the program under this (another user, a namespace)
  std::string skip{};                   // why this row cannot run here; empty when it can
  std::optional<bool> sameInode{};      // whether `file` must stay the same file (in place)
  std::optional<struct stat> before{};  // `file` before the run, when it existed
  std::unique_ptr<FifoReader> fifo{};   // for a FIFO target
  bool toStdout = false;                // the text must come out on standard output
  std::vector<std::string> listing{};   // the target's folder before the run
  // `file`'s extended attributes before the run (its access list among them), by name.
  std::map<std::string, std::string> attributes{};
  bool link = false;  // `path` is a symbolic link, which must stay one
};

struct TargetCase {
  const char* name;
  Outcome outcome;
  const char* message;  // part of the message for a refusal or a same-file case
  // Prepares the target in `dir`, where `image` is the memory image the program reads.
  Target (*prepare)(const std::filesystem::path& dir, const std::filesystem::path& image);
  bool throughDownload;  // also one of the download's rows
  friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

const std::vector<TargetCase>& TargetCases();

// Sets the case up in `dir` (with the umask at 022) for `program`, and notes what is there
// before the run.
Target PrepareTarget(const TargetCase& c, const std::filesystem::path& dir,
                     const std::filesystem::path& image, const std::string& program);

// Checks what a run left, and that it left nothing else: `csv` is the text the image gives,
// `image` the image's path and bytes, `refusedExit` the status that the command gives a
// target it refuses.
struct RunOutcome {
  int exitStatus;
  std::string out, err;
};
// `newFileMode`: the mode a file gets that was not there before.
void ExpectTargetOutcome(const TargetCase& c, Target& target, const RunOutcome& run,
                         const std::string& csv, const std::filesystem::path& image,
                         const std::string& imageBytes, int refusedExit, mode_t newFileMode = 0644);

}  // namespace dovra::test
