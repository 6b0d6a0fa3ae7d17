// SPDX-License-Identifier: MIT
// What dovra-cli shows of names and file contents: no byte that a terminal would act on.
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "run_process.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

TEST(TerminalSafe, ShowsControlsAndBrokenUtf8AsEscapesAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text, 日本語", "plain text, 日本語"},
      {"line\nnext\ttab", "line\nnext\ttab"},
      {"a\x1b[31mred\x1b[0m", "a\\x1B[31mred\\x1B[0m"},
      {"title\x1b]0;owned\x07", "title\\x1B]0;owned\\x07"},
      {"back\rover", "back\\x0Dover"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\u009B2J"},  // CSI as a UTF-8 character
      {"8-bit \x9b"
       "2J",
       "8-bit \\x9B2J"},  // CSI as one byte
      {"overlong \xc0\x80", "overlong \\xC0\\x80"},
      {"cut \xe6\x97", "cut \\xE6\\x97"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"nbsp \xc2\xa0 kept", "nbsp \xc2\xa0 kept"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.in), c.out) << c.in;
  }
}

TEST(TerminalSafe, ANameFromTheCommandLineReachesTheTerminalDefused) {
  test::ScratchDir dir("terminal_text");
  const std::string name = (dir / "\x1b]0;owned\x07.csv").string();
  const auto r = test::RunProcess({DOVRA_CLI_PATH, "summary", name});
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no escape byte";
  EXPECT_NE(r.err.find("\\x1B]0;owned\\x07.csv: cannot open"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dovra
