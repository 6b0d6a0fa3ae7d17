// SPDX-License-Identifier: MIT
// Progress display for dovra-cli download.
#include "progress.h"

#include <algorithm>
#include <cmath>

namespace dovra {
namespace {
constexpr int kBarWidth = 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

std::string FormatProgressBar(double received, double total,
                              std::chrono::duration<double> elapsed) {
  const double fraction = total > 0 ? std::clamp(received / total, 0.0, 1.0) : 0.0;
  const int filled = static_cast<int>(fraction * kBarWidth);
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "]";
  const double seconds = elapsed.count();
  const double rate = seconds > 0.2 ? received / seconds : 0.0;
  char text[160];
  if (rate > 0 && received < total) {
    const auto left = static_cast<long>(std::ceil((total - received) / rate));
    std::snprintf(text, sizeof text, "%s %3d%% %7.0f/%.0f bytes  %5.1f kB/s  %ld:%02ld left",
                  bar.c_str(), static_cast<int>(fraction * 100), received, total, rate / 1000.0,
                  left / 60, left % 60);
  } else {
    std::snprintf(text, sizeof text, "%s %3d%% %7.0f/%.0f bytes", bar.c_str(),
                  static_cast<int>(fraction * 100), received, total);
  }
  return text;
}

void ProgressReporter::Update(double received, double total) {
  const auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  if (terminal_) {
    if (now - lastDraw_ < kRedrawEvery && received < total) return;
    lastDraw_ = now;
    std::fprintf(out_, "\r%s", FormatProgressBar(received, total, now - start_).c_str());
    lineOpen_ = true;
  } else {
    // A log gets a line at every tenth, not hundreds of redraws.
    const int tenth = static_cast<int>(received * 10 / total);
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
    std::fprintf(out_, "dovra-cli: received %.0f of %.0f bytes (%d%%)\n", received, total,
                 tenth * 10);
  }
  std::fflush(out_);
}

void ProgressReporter::Finish() {
  if (lineOpen_) std::fputc('\n', out_);
  lineOpen_ = false;
  std::fflush(out_);
}

}  // namespace dovra
