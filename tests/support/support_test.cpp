// SPDX-License-Identifier: MIT
// The helpers other tests stand on: a failed IsOk() says the Error's message, and a ScratchDir
// is a fresh folder of its own that leaves nothing behind.
#include <filesystem>
#include <fstream>
#include <string>

#include "dovra/result.h"
#include "scratch_dir.h"
#include "test_matchers.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;
using test::IsOk;

TEST(IsOkMatcher, AFailureShowsTheErrorsMessage) {
  const Status planted = Error{"Cannot write /data/night.csv: No space left on device"};
  testing::StringMatchResultListener listener;
  EXPECT_FALSE(testing::ExplainMatchResult(IsOk(), planted, &listener));
  EXPECT_EQ(listener.str(),
            "whose error says \"Cannot write /data/night.csv: No space left on "
            "device\"");
  EXPECT_EQ(testing::PrintToString(planted), "not ok");

  const Result<int> value = Error{"bad memory image"};
  EXPECT_FALSE(testing::ExplainMatchResult(IsOk(), value, &listener));
  EXPECT_THAT(listener.str(), testing::HasSubstr("bad memory image"));
}

TEST(IsOkMatcher, SaysWhatItExpects) {
  EXPECT_EQ(testing::DescribeMatcher<Status>(IsOk()), "is ok");
  EXPECT_EQ(testing::DescribeMatcher<Status>(IsOk(), true), "holds an error");
  EXPECT_EQ(testing::DescribeMatcher<Status>(testing::Not(IsOk())), "holds an error");
}

TEST(IsOkMatcher, MatchesSuccessWithAndWithoutAValue) {
  EXPECT_THAT(Status(), IsOk());
  EXPECT_THAT(Result<int>(3), IsOk());
  EXPECT_THAT(Status(Error{"x"}), testing::Not(IsOk()));
}

class ScratchDirTest : public testing::TestWithParam<int> {};

// A parameterised case's name holds a "/": the folder is still one folder in the temporary
// folder, and with it goes everything, so that no parent of it is left behind.
TEST_P(ScratchDirTest, IsAFreshFolderOfItsOwnAndGoesWhole) {
  fs::path first;
  fs::path second;
  {
    const test::ScratchDir a("scratch_self");
    const test::ScratchDir b("scratch_self");
    first = a.Path();
    second = b.Path();
    EXPECT_NE(first, second);
    for (const fs::path& p : {first, second}) {
      EXPECT_TRUE(fs::is_directory(p));
      EXPECT_TRUE(fs::is_empty(p));
      EXPECT_EQ((p.parent_path() / "").lexically_normal(),
                (fs::path(testing::TempDir()) / "").lexically_normal());
      EXPECT_EQ(
          p.filename().string().rfind("scratch_self_IsAFreshFolderOfItsOwnAndGoesWhole_0_", 0), 0u)
          << p;
    }
    std::ofstream(a / "file") << "x";
    fs::create_directories(b / "inner" / "deeper");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

INSTANTIATE_TEST_SUITE_P(Named, ScratchDirTest, testing::Values(0));

}  // namespace
}  // namespace dovra
