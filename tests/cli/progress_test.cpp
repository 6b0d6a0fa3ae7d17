// The command line's progress display: the bar's text for a table of moments of a download, and
// the plain lines a log gets instead.
#include "progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "case_name.h"
#include "dovra/memory_image.h"

namespace dovra {
namespace {

constexpr double kTotal = static_cast<double>(kImageSize);

struct BarCase {
  const char* name;
  friend void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }
  double received;
  double total;
  double seconds;  // since the first byte
  const char* text;
};

class ProgressBarText : public testing::TestWithParam<BarCase> {};

TEST_P(ProgressBarText, ShowsTheShareTheCountTheRateAndTheTimeLeft) {
  const BarCase& c = GetParam();
  EXPECT_EQ(FormatProgressBar(c.received, c.total, std::chrono::duration<double>(c.seconds)),
            c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ProgressBarText,
    testing::Values(
        BarCase{.name = "Nothing",
                .received = 0,
                .total = kTotal,
                .seconds = 0,
                .text = "[....................]   0%       0/131072 bytes"},
        BarCase{.name = "TooEarlyForARate",
                .received = 1000,
                .total = kTotal,
                .seconds = 0.1,
                .text = "[....................]   0%    1000/131072 bytes"},
        BarCase{.name = "Half",
                .received = 65536,
                .total = kTotal,
                .seconds = 5,
                .text = "[##########..........]  50%   65536/131072 bytes   13.1 kB/s  0:05 left"},
        BarCase{.name = "SlowWithMinutesLeft",
                .received = 13107.2,
                .total = kTotal,
                .seconds = 100,
                .text = "[##..................]  10%   13107/131072 bytes    0.1 kB/s  15:00 left"},
        BarCase{.name = "Complete",
                .received = kTotal,
                .total = kTotal,
                .seconds = 11.4,
                .text = "[####################] 100%  131072/131072 bytes"},
        BarCase{.name = "MoreThanTheTotalStaysFull",
                .received = 140000,
                .total = kTotal,
                .seconds = 12,
                .text = "[####################] 100%  140000/131072 bytes"},
        BarCase{.name = "NoTotal",
                .received = 0,
                .total = 0,
                .seconds = 1,
                .text = "[....................]   0%       0/0 bytes"}),
    test::CaseName());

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
