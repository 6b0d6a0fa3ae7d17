// SPDX-License-Identifier: MIT
// The D2XX frame codes as termios flags: a pty cannot show parity or 7 bits, so the mapping is
// checked here, where a swapped odd/even would otherwise only show on a real cable.
#include <gtest/gtest.h>

#include "case_name.h"
#include "line_flags.h"

namespace dovra::test {
namespace {

using ftd2xx::LineSettings;

struct FlagsCase {
  const char* name;
  FT_UCHAR wordLength;
  FT_UCHAR stopBits;
  FT_UCHAR parity;
  FT_USHORT flow;
  tcflag_t cflags;  // of CSIZE, CSTOPB, PARENB, PARODD, CRTSCTS
  tcflag_t iflags;  // of IXON, IXOFF
};

class LineFlagsTest : public testing::TestWithParam<FlagsCase> {};

TEST_P(LineFlagsTest, CodesBecomeTheirFlags) {
  const FlagsCase& c = GetParam();
  LineSettings line;
  line.wordLength = c.wordLength;
  line.stopBits = c.stopBits;
  line.parity = c.parity;
  line.flowControl = c.flow;
  termios tio{};
  tio.c_cflag = PARENB | PARODD | CSTOPB | CRTSCTS | CS5;  // whatever was there before
  tio.c_iflag = IXON | IXOFF | IXANY | ICRNL;
  tio.c_lflag = ICANON | ECHO;
  ftd2xx::SetLineFlags(tio, line);
  EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS), c.cflags);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL), c.iflags);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);  // no modem line can block the port
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LineFlagsTest,
    testing::Values(FlagsCase{"EightNoneOne", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE,
                              FT_FLOW_NONE, CS8, 0},
                    FlagsCase{"SevenEvenTwo", FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_EVEN,
                              FT_FLOW_NONE, CS7 | CSTOPB | PARENB, 0},
                    FlagsCase{"EightOddOne", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_ODD, FT_FLOW_NONE,
                              CS8 | PARENB | PARODD, 0},
                    FlagsCase{"MarkIsEnabledOdd", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_MARK,
                              FT_FLOW_NONE, CS8 | PARENB | PARODD, 0},
                    FlagsCase{"SpaceIsEnabledEven", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_SPACE,
                              FT_FLOW_NONE, CS8 | PARENB, 0},
                    FlagsCase{"RtsCts", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE, FT_FLOW_RTS_CTS,
                              CS8 | CRTSCTS, 0},
                    FlagsCase{"XonXoff", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE,
                              FT_FLOW_XON_XOFF, CS8, IXON | IXOFF}),
    CaseName());

}  // namespace
}  // namespace dovra::test
