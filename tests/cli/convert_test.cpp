// SPDX-License-Identifier: MIT
// dovra-cli convert as a script would run it: exit statuses, messages and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "case_name.h"
#include "dovra/csv_export.h"
#include "image_builder.h"
#include "output_targets.h"
#include "run_process.h"
#include "scratch_dir.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;

class ConvertTest : public testing::Test {
 protected:
  void SetUp() override {
    image_ = test::WorkedExampleImage();
    imagePath_ = (dir_ / "memory.bin").string();
    WriteBytes(imagePath_, std::string(image_.begin(), image_.end()));
  }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static test::ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), DOVRA_CLI_PATH);
    return test::RunProcess(args);
  }

  test::ScratchDir dir_{"dovra_convert"};
  MemoryImage image_{};
  std::string imagePath_;
};

TEST_F(ConvertTest, WritesTheExactCsv) {
  const std::string csv = (dir_ / "out.csv").string();
  const auto r = Cli({"convert", imagePath_, csv});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(csv), FormatCsv(image_));
}

TEST_F(ConvertTest, DashWritesToStandardOutput) {
  const auto r = Cli({"convert", imagePath_, "-"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, FormatCsv(image_));
}

struct BadImageCase {
  const char* name;
  friend void PrintTo(const BadImageCase& c, std::ostream* os) { *os << c.name; }
  std::size_t size;  // bytes written to the image file; 0 with missing = no file at all
  bool missing;
  const char* problem;
};

class ConvertBadImage : public ConvertTest, public testing::WithParamInterface<BadImageCase> {};

TEST_P(ConvertBadImage, FailsWithOneLineAndLeavesTheOutputAlone) {
  const BadImageCase& c = GetParam();
  const std::string bad = (dir_ / "bad.bin").string();
  if (!c.missing) WriteBytes(bad, std::string(c.size, '\xFF'));
  const std::string csv = (dir_ / "out.csv").string();
  WriteBytes(csv, "old");
  const auto r = Cli({"convert", bad, csv});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(test::ReadFileBytes(csv), "old");
}

INSTANTIATE_TEST_SUITE_P(Images, ConvertBadImage,
                         testing::Values(BadImageCase{"Missing", 0, true, "No such file"},
                                         BadImageCase{"Empty", 0, false, "is 0 bytes"},
                                         BadImageCase{"Short", 131071, false, "is 131071 bytes"},
                                         BadImageCase{"Long", 131073, false, "longer"}),
                         test::CaseName());

TEST_F(ConvertTest, DirectoryAsImageIsRefused) {
  const auto r = Cli({"convert", dir_.Path().string(), (dir_ / "o.csv").string()});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_FALSE(fs::exists(dir_ / "o.csv"));
}

TEST_F(ConvertTest, UnwritableOutputExits4) {
  const auto r = Cli({"convert", imagePath_, (dir_ / "missing" / "o.csv").string()});
  EXPECT_EQ(r.exitStatus, 4);
  EXPECT_NE(r.err.find("o.csv"), std::string::npos) << r.err;
}

TEST_F(ConvertTest, UsageErrorsExit2AndHelpExits0) {
  EXPECT_EQ(Cli({"convert", imagePath_}).exitStatus, 2);
  EXPECT_EQ(Cli({}).exitStatus, 2);
  const auto help = Cli({"convert", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("IMAGE"), std::string::npos) << help.out;
  EXPECT_EQ(Cli({"--help"}).exitStatus, 0);
}

// /dev/stdout that the shell has pointed at a file (here for appending) names the descriptor,
// not the file: the text is written through it, as the shell was asked, and no file is replaced.
TEST_F(ConvertTest, StandardOutputRedirectedToAFileIsWrittenThroughTheDescriptor) {
  const std::string log = (dir_ / "log.txt").string();
  WriteBytes(log, "earlier lines\n");
  const auto r =
      test::RunProcess({"/bin/sh", "-c", "exec \"$0\" convert \"$1\" /dev/stdout >>\"$2\"",
                        DOVRA_CLI_PATH, imagePath_, log});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(test::ReadFileBytes(log), "earlier lines\n" + FormatCsv(image_));
}

// Standard output is compared with the image too: appended to it, the CSV would damage it.
TEST_F(ConvertTest, StandardOutputIntoTheImageIsRefused) {
  for (const char* output : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    const auto r = test::RunProcess({"/bin/sh", "-c", "exec \"$0\" convert \"$1\" \"$2\" >>\"$1\"",
                                     DOVRA_CLI_PATH, imagePath_, output});
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("are one file"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFileBytes(imagePath_), std::string(image_.begin(), image_.end()));
  }
}

// A FIFO without a reader, or a pipe whose reader stopped reading, holds the CSV; a stop
// signal ends the wait (exit 3) and says the stream was cut short.
TEST_F(ConvertTest, StopSignalEndsAWaitOnAFifoOrAStalledPipe) {
  MemoryImage full{};  // a sample in every record: far more text than a pipe holds
  full.fill(kBlankCode);
  for (std::size_t at = 0; at < kSampleRingSize; at += kRecordSize) {
    full[at] = 98;
    full[at + 1] = 72;
  }
  WriteBytes(imagePath_, std::string(full.begin(), full.end()));
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"FIFO without a reader", "\"$0\" convert \"$1\" \"$2\" & cli=$!"},
      {"pipe that is not read",
       "sleep 30 <\"$2\" & reader=$!; \"$0\" convert \"$1\" - >\"$2\" & cli=$!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = std::string(c.script) +
                               "; sleep 0.5; kill -TERM $cli; wait $cli; echo \"exit $?\"; "
                               "[ -n \"$reader\" ] && kill $reader; exit 0";
    const auto r = test::RunProcess({"/bin/sh", "-c", script, DOVRA_CLI_PATH, imagePath_, fifo});
    EXPECT_NE(r.out.find("exit 3"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir_.Entries(), 2u) << "nothing beside the image and the FIFO";
}

// Every kind of target a user may name, and the way each must be written (see the table).
class ConvertTarget : public ConvertTest, public testing::WithParamInterface<test::TargetCase> {};

TEST_P(ConvertTarget, IsWrittenTheWayItsKindNeeds) {
  test::Target target = test::PrepareTarget(GetParam(), dir_.Path(), imagePath_, DOVRA_CLI_PATH);
  if (!target.skip.empty()) GTEST_SKIP() << target.skip;
  std::vector<std::string> args = target.prefix;
  args.insert(args.end(), {DOVRA_CLI_PATH, "convert", imagePath_, target.path.string()});
  const auto r = test::RunProcess(args);
  test::ExpectTargetOutcome(GetParam(), target, {r.exitStatus, r.out, r.err}, FormatCsv(image_),
                            imagePath_, std::string(image_.begin(), image_.end()), 4);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConvertTarget, testing::ValuesIn(test::TargetCases()),
                         test::CaseName());

}  // namespace
}  // namespace dovra
