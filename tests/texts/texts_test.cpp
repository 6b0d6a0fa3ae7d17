// SPDX-License-Identifier: MIT
// The table of texts: the original texts kept byte for byte, both columns complete, and the
// choice of language.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "case_name.h"
#include "dovra/texts.h"

namespace dovra {
namespace {

// The texts the program has always shown, which its users and their documents quote.
TEST(TextsTest, JapaneseColumnKeepsTheOriginalTexts) {
  const Texts ja(Language::kJapanese);
  EXPECT_EQ(ja.Get(TextId::kCancelButton),
            "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB");
  // The comma of the device message is the full-width one, U+FF0C (EF BC 8C).
  EXPECT_EQ(ja.Get(TextId::kDeviceMessage),
            "\xE3\x82\xB1\xE3\x83\xBC\xE3\x83\x96\xE3\x83\xAB\xE3\x81\xAE\xE6\x8E\xA5\xE7\xB6\x9A"
            "\xEF\xBC\x8C\xE3\x82\x82\xE3\x81\x97\xE3\x81\x8F\xE3\x81\xAF\xE3\x83\x89\xE3\x83\xA9"
            "\xE3\x82\xA4\xE3\x83\x90\xE3\x83\xBC\xE3\x81\xAE\xE8\xA8\xAD\xE5\xAE\x9A\xE3\x82\x92"
            "\xE7\xA2\xBA\xE8\xAA\x8D\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95"
            "\xE3\x81\x84");
  EXPECT_EQ(ja.Get(TextId::kThreadUnavailable), "Thread is not available");
  EXPECT_EQ(ja.Get(TextId::kTimerUnavailable), "System Timer is not available");
  EXPECT_EQ(ja.Get(TextId::kStatusPlaceholder), "Static");
  EXPECT_EQ(ja.Get(TextId::kOkButton), "OK");
}

std::set<std::string> Placeholders(std::string_view text) {
  std::set<std::string> found;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '{' && text[i + 2] == '}') found.insert(std::string(text.substr(i, 3)));
  }
  return found;
}

TEST(TextsTest, EveryTextIsInBothLanguagesWithTheSamePlaceholders) {
  ASSERT_EQ(TextTable().size(), static_cast<std::size_t>(TextId::kCount));
  for (const TextEntry& entry : TextTable()) {
    SCOPED_TRACE(entry.english);
    EXPECT_FALSE(std::string_view(entry.japanese).empty());
    EXPECT_FALSE(std::string_view(entry.english).empty());
    EXPECT_EQ(Placeholders(entry.japanese), Placeholders(entry.english));
  }
}

TEST(TextsTest, PlaceholdersAreFilledInAnyOrder) {
  EXPECT_EQ(FillPlaceholders("{2} before {1}", {"one", "two"}), "two before one");
  EXPECT_EQ(FillPlaceholders("{1} and {3}", {"one"}), "one and {3}") << "no value: kept";
  EXPECT_EQ(FillPlaceholders("{1}", {"{2}", "x"}), "{2}") << "values are not filled again";
  EXPECT_EQ(Texts(Language::kEnglish).Format(TextId::kLinkLostStatus, {"65536"}),
            "Connection lost after 65536 of 131072 bytes");
}

struct LanguageChoice {
  const char* name;
  const char* override;
  const char* interfaceLanguage;
  Language expected;
};

class LanguageChoiceTest : public testing::TestWithParam<LanguageChoice> {};

TEST_P(LanguageChoiceTest, FollowsTheVariableThenTheInterfaceLanguage) {
  const LanguageChoice& c = GetParam();
  EXPECT_EQ(ChooseLanguage(c.override, c.interfaceLanguage), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, LanguageChoiceTest,
    testing::Values(
        LanguageChoice{"JapaneseTag", nullptr, "ja-JP", Language::kJapanese},
        LanguageChoice{"JapaneseLocaleName", nullptr, "ja_JP.UTF-8", Language::kJapanese},
        LanguageChoice{"BareJapanese", nullptr, "ja", Language::kJapanese},
        LanguageChoice{"English", nullptr, "en-US", Language::kEnglish},
        LanguageChoice{"German", nullptr, "de-DE", Language::kEnglish},
        LanguageChoice{"JavaneseIsNotJapanese", nullptr, "jv-ID", Language::kEnglish},
        LanguageChoice{"ThreeLetterCodeIsNotJapanese", nullptr, "jam", Language::kEnglish},
        LanguageChoice{"NoInterfaceLanguage", nullptr, "", Language::kEnglish},
        LanguageChoice{"VariableEnglishWins", "en", "ja-JP", Language::kEnglish},
        LanguageChoice{"VariableJapaneseWins", "ja", "de-DE", Language::kJapanese},
        LanguageChoice{"UnknownVariableIsIgnored", "fr", "ja-JP", Language::kJapanese},
        LanguageChoice{"EmptyVariableIsIgnored", "", "en-GB", Language::kEnglish}),
    test::CaseName());

}  // namespace
}  // namespace dovra
