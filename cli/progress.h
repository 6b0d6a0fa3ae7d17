// SPDX-License-Identifier: MIT
// What the command line shows of a running download: a bar on a terminal, plain lines in a log.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace dovra {

// The progress line's text for `received` of `total` bytes after `elapsed`, for example
// "[##########..........]  50%   65536/131072 bytes  11.5 kB/s  0:05 left".
std::string FormatProgressBar(double received, double total, std::chrono::duration<double> elapsed);

class ProgressReporter {
 public:
  ProgressReporter(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  // Called often; writes only when there is something new to show.
  void Update(double received, double total);
  // Ends the bar's line, so that messages that follow start on a line of their own.
  void Finish();

 private:
  std::FILE* out_;
  bool terminal_;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  int lastTenth_ = -1;
  bool lineOpen_ = false;
};

bool StderrIsTerminal();  // one file per platform

}  // namespace dovra
