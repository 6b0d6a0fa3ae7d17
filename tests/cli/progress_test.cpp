// SPDX-License-Identifier: MIT
// The command line's progress display: the bar's text for a table of moments of a download, and
// the plain lines a log gets instead.
#include "progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "dovra/memory_image.h"

namespace dovra {
namespace {

constexpr double kTotal = static_cast<double>(kImageSize);

// The bar after `received` bytes of the whole memory, `seconds` after the first one.
struct BarCase {
  double received;
  double seconds;
  const char* text;
};

TEST(ProgressBarTest, ShowsTheShareTheCountTheRateAndTheTimeLeft) {
  const BarCase cases[] = {
      {0, 0, "[....................]   0%       0/131072 bytes"},
      {1000, 0.1, "[....................]   0%    1000/131072 bytes"},  // too early for a rate
      {65536, 5, "[##########..........]  50%   65536/131072 bytes   13.1 kB/s  0:05 left"},
      {13107.2, 100, "[##..................]  10%   13107/131072 bytes    0.1 kB/s  15:00 left"},
      {kTotal, 11.4, "[####################] 100%  131072/131072 bytes"},
      {140000, 12, "[####################] 100%  140000/131072 bytes"},  // more stays full
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatProgressBar(c.received, kTotal, std::chrono::duration<double>(c.seconds)),
              c.text);
  }
}

TEST(ProgressBarTest, NoTotalShowsAnEmptyBar) {
  EXPECT_EQ(FormatProgressBar(0, 0, std::chrono::seconds(1)),
            "[....................]   0%       0/0 bytes");
}

std::string Written(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(ProgressReporterTest, ALogGetsOneLineATenthAndNoBar) {
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  ProgressReporter progress(log, false);
  for (double received : {0.0, 100.0, 13000.0, 13200.0, 13300.0, 65536.0, 131072.0}) {
    progress.Update(received, kTotal);
  }
  progress.Finish();
  EXPECT_EQ(Written(log),
            "dovra-cli: received 0 of 131072 bytes (0%)\n"
            "dovra-cli: received 13200 of 131072 bytes (10%)\n"
            "dovra-cli: received 65536 of 131072 bytes (50%)\n"
            "dovra-cli: received 131072 of 131072 bytes (100%)\n");
  std::fclose(log);
}

TEST(ProgressReporterTest, ATerminalGetsTheBarRedrawnInPlaceAndAClosingNewline) {
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  ProgressReporter progress(terminal, true);
  progress.Update(0, kTotal);
  progress.Update(kTotal, kTotal);  // the last one is drawn however soon it comes
  progress.Finish();
  const std::string text = Written(terminal);
  EXPECT_EQ(text.rfind("\r[....................]   0%", 0), 0u) << text;
  EXPECT_NE(text.find("\r[####################] 100%  131072/131072 bytes\n"), std::string::npos)
      << text;
  std::fclose(terminal);
}

}  // namespace
}  // namespace dovra
