// SPDX-License-Identifier: MIT
// Texts at the Win32 boundary: the Japanese device message as the Shift_JIS bytes that the ANSI
// message box gets on a Japanese system, and the wide fallback for what the code page lacks.
#include <gtest/gtest.h>

#include "dovra/texts.h"
#include "dovra/win32_text.h"

namespace dovra::win32 {
namespace {

const std::string kDeviceMessage(Texts(Language::kJapanese).Get(TextId::kDeviceMessage));

constexpr UINT kJapaneseCodePage = 932;

TEST(Win32TextTest, DeviceMessageBecomesShiftJisOnAJapaneseSystem) {
  if (GetACP() != kJapaneseCodePage) GTEST_SKIP() << "needs a Japanese system (code page 932)";
  const std::optional<std::string> ansi = AnsiFromUtf8(kDeviceMessage);
  ASSERT_TRUE(ansi);
  EXPECT_EQ(ansi->substr(0, 8), "\x83\x50\x81\x5B\x83\x75\x83\x8B") << "ケーブル";
  EXPECT_NE(ansi->find("\x81\x43"), std::string::npos) << "the full-width comma";
  EXPECT_EQ(ansi->size(), 2 * WideFromUtf8(kDeviceMessage).size()) << "all double-byte";
}

TEST(Win32TextTest, AsciiPassesUnchanged) {
  EXPECT_EQ(AnsiFromUtf8("Error: Can't Load ft8u245.dll"), "Error: Can't Load ft8u245.dll");
  EXPECT_EQ(AnsiFromUtf8(""), "");
}

// Devanagari is in no ANSI code page: such a text goes through the wide interface instead.
TEST(Win32TextTest, TextTheCodePageCannotHoldHasNoAnsiForm) {
  EXPECT_EQ(AnsiFromUtf8("\xE0\xA4\x95"), std::nullopt);
  EXPECT_EQ(WideFromUtf8("\xE0\xA4\x95"), L"\x0915");
}

TEST(Win32TextTest, BytesThatAreNotUtf8AreTakenAsAnsi) {
  if (GetACP() != kJapaneseCodePage) GTEST_SKIP() << "needs a Japanese system (code page 932)";
  EXPECT_EQ(WideFromUtf8("\x95\x5C.csv"), L"表.csv");
}

}  // namespace
}  // namespace dovra::win32
