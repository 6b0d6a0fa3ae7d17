// The fuzz target's checks in every build: each committed seed keeps them, and each check
// reports the fault it is there to catch (a check that never fails would let the fuzzer pass
// anything).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "case_name.h"
#include "csv_invariants.h"
#include "image_builder.h"

namespace dovra {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpusTest, EverySeedKeepsTheRules) {
  std::vector<fs::path> seeds;
  for (const auto& entry : fs::directory_iterator(DOVRA_FUZZ_CORPUS)) seeds.push_back(entry);
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << DOVRA_FUZZ_CORPUS;
  const auto image = std::make_unique<MemoryImage>();
  for (const fs::path& seed : seeds) {
    const std::string bytes = test::ReadFileBytes(seed.string());
    test::FillImageFromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                             *image);
    EXPECT_EQ(test::CheckExport(*image), "") << seed.filename();
  }
}

TEST(FuzzCorpusTest, ShortInputsArePaddedWithBlankBytes) {
  const std::uint8_t bytes[] = {0x62, 0x48};
  MemoryImage image{};
  test::FillImageFromBytes(bytes, image);
  EXPECT_EQ(image, test::ImageBuilder().Record(0, 0x62, 0x48).Get());
}

// A fault put into the worked example's correct text, and the check that must report it.
struct BrokenTextCase {
  const char* name;
  friend void PrintTo(const BrokenTextCase& c, std::ostream* os) { *os << c.name; }
  std::string_view find;
  std::string_view replace;
};

class BrokenText : public testing::TestWithParam<BrokenTextCase> {};

TEST_P(BrokenText, IsReported) {
  const BrokenTextCase& c = GetParam();
  const MemoryImage image = test::WorkedExampleImage();
  std::string text = FormatCsv(image);
  ASSERT_EQ(test::CheckCsvText(image, text), "");
  const std::size_t at = text.find(c.find);
  ASSERT_NE(at, std::string::npos) << c.find;
  text.replace(at, c.find.size(), c.replace);
  EXPECT_NE(test::CheckCsvText(image, text), "") << text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenText,
    testing::Values(BrokenTextCase{"BareLf", "98,72\r\n", "98,72\n"},
                    BrokenTextCase{"BareCr", "98,72\r\n", "98,72\r"},
                    BrokenTextCase{"LastLineWithoutCrLf", "(sec),2\r\n", "(sec),2"},
                    BrokenTextCase{"NonAscii", "Finger off", "Finger \xE9off"},
                    BrokenTextCase{"ControlByte", "98,72", "98,\t72"},
                    BrokenTextCase{"UnknownModel", "Model,kv", "Model,kw"},
                    BrokenTextCase{"ColumnLineMissing", "SpO2,HR\r\n\r\n", ""},
                    BrokenTextCase{"SampleLost", "97,74\r\n", ""},
                    BrokenTextCase{"SampleDoubled", "97,74\r\n", "97,74\r\n97,74\r\n"},
                    BrokenTextCase{"CodeShownAsSpO2", ",,Finger off", "102,"},
                    BrokenTextCase{"PulseOutsideShownRange", "96,\r\n", "96,20\r\n"},
                    BrokenTextCase{"LeadingZero", "98,72", "098,72"},
                    BrokenTextCase{"FooterBeforeAnyLine", "SpO2,HR\r\n\r\n",
                                   "SpO2,HR\r\n\r\nLast record time,2009/1/1 0:00:00\r\n\r\n"},
                    BrokenTextCase{"FooterWithoutEmptyLine", "(sec),6\r\n\r\n", "(sec),6\r\n"},
                    BrokenTextCase{"MinuteWithoutLeadingZero", "0:10:05", "0:10:5"},
                    BrokenTextCase{"UnknownInterval", "(sec),2", "(sec),3"}),
    test::CaseName());

}  // namespace
}  // namespace dovra
