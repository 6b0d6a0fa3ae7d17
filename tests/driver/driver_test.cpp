// SPDX-License-Identifier: MIT
// Our libftd2xx through its exported C interface, against pseudo-terminals standing in for the
// cable. A pty delivers bytes asynchronously, so every expectation on arrival waits against a
// deadline.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "dovra/ftd2xx.h"
#include "image_builder.h"
#include "line_rate.h"
#include "pty.h"
#include "scratch_dir.h"

namespace dovra::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded CI machine; only a fault makes a test wait this long.
constexpr auto kPatience = 10s;

// The variable outlives the test, since nothing here unsets it, so a test that opens or lists
// devices first sets its own value. A forked child inherits it and sees the same device numbers.
void UsePorts(const std::string& value) {
  ::setenv("DOVRA_D2XX_PORTS", value.c_str(), 1);
}

// Polls the queue until at least `count` bytes wait, or the patience runs out.
FT_DWORD WaitForQueue(FT_HANDLE handle, FT_DWORD count) {
  // The loop has no sleep, and a failing status ends it early. It stops at `count` or more, so
  // callers compare the result with the exact number to catch bytes that should not be there.
  const auto deadline = Clock::now() + kPatience;
  FT_DWORD waiting = 0;
  while (Clock::now() < deadline) {
    if (FT_GetQueueStatus(handle, &waiting) != FT_OK || waiting >= count) break;
  }
  return waiting;
}

// A time-out shows as a shorter result, not as an error. Without `status` a failed read can be
// told only by its missing bytes, so tests that care about the cause pass one.
Bytes ReadFromDriver(FT_HANDLE handle, FT_DWORD count, FT_STATUS* status = nullptr) {
  Bytes buffer(count);
  FT_DWORD got = 0;
  const FT_STATUS result = FT_Read(handle, buffer.data(), count, &got);
  if (status) *status = result;
  buffer.resize(got);
  return buffer;
}

// Handles the test opened, closed at its end whatever happened.
class OpenHandles {
 public:
  // The result of the close is ignored on purpose: a test may have closed a tracked handle itself,
  // and then this second close only returns FT_INVALID_HANDLE.
  ~OpenHandles() {
    for (FT_HANDLE h : handles_) FT_Close(h);
  }
  FT_HANDLE Track(FT_HANDLE h) {
    handles_.push_back(h);
    return h;
  }

 private:
  std::vector<FT_HANDLE> handles_;
};

class DriverTest : public testing::Test {
 protected:
  // The list has a single entry, so device 0 is this test's own pty. Each test gets a new fixture
  // and with it a new pty.
  void SetUp() override { UsePorts(pty_.Path()); }

  FT_HANDLE Open() {
    FT_HANDLE handle = nullptr;
    // EXPECT and not ASSERT, because a gtest ASSERT can only return from a void function. After a
    // failed open the test goes on with a null handle, which later calls refuse.
    EXPECT_EQ(FT_Open(0, &handle), FT_OK);
    return handles_.Track(handle);
  }
  // Open with the time-outs the reader uses during a download.
  FT_HANDLE OpenForTransfer(FT_ULONG timeoutMs = 300) {
    FT_HANDLE handle = Open();
    EXPECT_EQ(FT_SetTimeouts(handle, timeoutMs, timeoutMs), FT_OK);
    return handle;
  }
  // Reads the settings through the slave's own descriptor. They belong to the terminal and not to
  // a descriptor, so this shows what the driver really set, without asking the driver.
  termios SlaveTermios() const {
    termios tio{};
    EXPECT_EQ(::tcgetattr(pty_.Slave(), &tio), 0);
    return tio;
  }

  // Declared before `handles_` and so destroyed after it: the handles are closed while the pty
  // still exists.
  Pty pty_;
  OpenHandles handles_;
};

// --- the line status ---

// A pty keeps no overrun counters and has no modem lines: a quiet status, every time.
TEST_F(DriverTest, ModemStatusOfAPtyReportsNoLineError) {
  FT_HANDLE h = Open();
  for (int look = 0; look < 2; ++look) {
    FT_ULONG status = 99;
    EXPECT_EQ(FT_GetModemStatus(h, &status), FT_OK);
    EXPECT_EQ(status & FT_LINE_STATUS_ERRORS, 0u);
  }
  EXPECT_EQ(FT_GetModemStatus(h, nullptr), FT_INVALID_PARAMETER);
}

// A pty holds no bytes for a timer, so any timer the vendor allows is met; below its range the
// call is refused as the vendor refuses it.
TEST_F(DriverTest, LatencyTimerOfAPty) {
  FT_HANDLE h = Open();
  EXPECT_EQ(FT_SetLatencyTimer(h, 2), FT_OK);
  EXPECT_EQ(FT_SetLatencyTimer(h, 255), FT_OK);
  EXPECT_EQ(FT_SetLatencyTimer(h, 1), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_SetLatencyTimer(h, 0), FT_INVALID_PARAMETER);
  // The last call repeats the value 2 that was accepted above, so the closed handle is the only
  // reason left to refuse it.
  EXPECT_EQ(FT_Close(h), FT_OK);
  EXPECT_EQ(FT_SetLatencyTimer(h, 2), FT_INVALID_HANDLE);
}

// --- the receive queue ---

TEST_F(DriverTest, EmptyQueueCountsZero) {
  FT_HANDLE h = Open();
  // Starts at 99 so that a call which returns FT_OK without storing a count fails the test.
  FT_DWORD waiting = 99;
  EXPECT_EQ(FT_GetQueueStatus(h, &waiting), FT_OK);
  EXPECT_EQ(waiting, 0u);
}

TEST_F(DriverTest, QueueCountsExactlyTheBytesSent) {
  FT_HANDLE h = Open();
  pty_.Send(Pattern(300));
  EXPECT_EQ(WaitForQueue(h, 300), 300u);
  // Asking a second time shows that a query leaves the bytes in the queue, and that no more
  // arrived after the first 300.
  FT_DWORD waiting = 0;
  ASSERT_EQ(FT_GetQueueStatus(h, &waiting), FT_OK);
  EXPECT_EQ(waiting, 300u);
}

// --- reading ---

TEST_F(DriverTest, ReadDeliversEveryByteValueUnchanged) {
  // 5000 ms instead of the usual 300, because a read that times out returns FT_OK with fewer
  // bytes, and a slow machine would then look like lost data.
  FT_HANDLE h = OpenForTransfer(5000);
  const Bytes all = Pattern(256 * 8);  // CR, XON, XOFF, ^C, DEL... all must pass as data
  pty_.Send(all);
  EXPECT_EQ(ReadFromDriver(h, static_cast<FT_DWORD>(all.size())), all);
}

TEST_F(DriverTest, ReadWaitsForBytesThatArriveLater) {
  FT_HANDLE h = OpenForTransfer(static_cast<FT_ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kPatience).count()));
  // The chunks start at values 0, 100 and 200, so together they make up Pattern(300). They take at
  // least 60 ms to arrive, and a read that returned with the first bytes it saw would give only
  // 100.
  std::thread device([this] {
    for (std::uint8_t chunk = 0; chunk < 3; ++chunk) {
      std::this_thread::sleep_for(20ms);
      pty_.Send(Pattern(100, static_cast<std::uint8_t>(chunk * 100)));
    }
  });
  const Bytes got = ReadFromDriver(h, 300);
  device.join();
  EXPECT_EQ(got, Pattern(300));
}

TEST_F(DriverTest, ReadTimeOutGivesOkWithTheBytesThatCame) {
  constexpr FT_ULONG kTimeoutMs = 200;
  FT_HANDLE h = OpenForTransfer(kTimeoutMs);
  pty_.Send(Pattern(10));
  // The ten bytes must be waiting before the clock starts. The time measured is then only the wait
  // for the 90 that never come.
  ASSERT_EQ(WaitForQueue(h, 10), 10u);
  const auto start = Clock::now();
  FT_STATUS status = FT_OTHER_ERROR;
  const Bytes got = ReadFromDriver(h, 100, &status);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(status, FT_OK);
  EXPECT_EQ(got, Pattern(10));
  EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs));  // waited for the rest
}

TEST_F(DriverTest, ReadOfASilentLineTimesOutWithNothing) {
  FT_HANDLE h = OpenForTransfer(50);
  FT_STATUS status = FT_OTHER_ERROR;
  // The status is FT_OK even with nothing read, so a caller has to look at the byte count to
  // notice a time-out.
  EXPECT_TRUE(ReadFromDriver(h, 5, &status).empty());
  EXPECT_EQ(status, FT_OK);
}

TEST_F(DriverTest, PartialReadsTakeTheQueueInOrder) {
  FT_HANDLE h = OpenForTransfer();
  pty_.Send(Pattern(50));
  ASSERT_EQ(WaitForQueue(h, 50), 50u);
  EXPECT_EQ(ReadFromDriver(h, 20), Pattern(20));
  FT_DWORD waiting = 0;
  ASSERT_EQ(FT_GetQueueStatus(h, &waiting), FT_OK);
  EXPECT_EQ(waiting, 30u);
  // The second read has to begin at value 20, where the first one ended; the 20 bytes taken and
  // the 30 still counted make up the 50 sent.
  EXPECT_EQ(ReadFromDriver(h, 30), Pattern(30, 20));
}

// --- writing ---

TEST_F(DriverTest, WriteDeliversTheBytes) {
  FT_HANDLE h = OpenForTransfer();
  // A range of byte values, and not just one command, so that output processing would show: with
  // ONLCR a line feed, for example, would arrive as two bytes.
  Bytes command = Pattern(256);
  FT_DWORD written = 0;
  ASSERT_EQ(FT_Write(h, command.data(), 256, &written), FT_OK);
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(pty_.Receive(256, kPatience), command);
}

TEST_F(DriverTest, WriteTimeOutGivesOkWithTheCountThatWent) {
  FT_HANDLE h = OpenForTransfer(100);
  // 1 << 20 is 1,048,576 bytes. The kernel's buffer fills, the driver can write no more, and the
  // 100 ms time-out has to end the call.
  Bytes lots = Pattern(1 << 20);  // far more than a pty holds while nobody reads it
  FT_DWORD written = 0;
  ASSERT_EQ(FT_Write(h, lots.data(), static_cast<FT_DWORD>(lots.size()), &written), FT_OK);
  // Both bounds are needed for the test to mean something: zero would mean nothing went out, and
  // the full size would mean the time-out was never reached.
  ASSERT_GT(written, 0u);
  ASSERT_LT(written, lots.size());
  // Exactly the reported bytes went out: none lost, none extra.
  const Bytes sent = pty_.Receive(lots.size(), 500ms);
  // The sizes are compared separately because std::equal looks only at as many bytes as were
  // received, and would accept a stream that was cut short.
  EXPECT_EQ(sent.size(), written);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), lots.begin()));
}

// The read can end only after Pattern(4) is sent, and that happens only after the write has
// returned. If a waiting read kept writes out, for instance by holding a common lock, neither call
// would ever finish.
TEST_F(DriverTest, WriteWhileAnotherThreadWaitsInRead) {
  FT_HANDLE h = OpenForTransfer(0);  // 0: the read waits without limit
  auto reader = std::async(std::launch::async, [h] { return ReadFromDriver(h, 4); });
  std::uint8_t command = 0x01;
  FT_DWORD written = 0;
  ASSERT_EQ(FT_Write(h, &command, 1, &written), FT_OK);
  ASSERT_EQ(pty_.Receive(1, kPatience), Bytes{0x01});
  pty_.Send(Pattern(4));
  ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(reader.get(), Pattern(4));
}

// --- purge and reset ---

TEST_F(DriverTest, PurgeReceiveDropsTheWaitingBytesOnly) {
  FT_HANDLE h = OpenForTransfer();
  pty_.Send(Pattern(100));
  // Without this wait, bytes still on their way could arrive after the purge and be counted as if
  // it had missed them.
  ASSERT_EQ(WaitForQueue(h, 100), 100u);
  ASSERT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
  FT_DWORD waiting = 1;
  ASSERT_EQ(FT_GetQueueStatus(h, &waiting), FT_OK);
  EXPECT_EQ(waiting, 0u);
  // The new bytes start at value 200, well away from the start of the purged pattern, so a
  // leftover byte at the front of the queue would be noticed.
  pty_.Send(Pattern(10, 200));
  EXPECT_EQ(ReadFromDriver(h, 10), Pattern(10, 200));
}

struct PurgeCase {
  const char* name;
  FT_ULONG mask;
  FT_STATUS status;
};

// DriverTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DriverPurgeMaskTest : public DriverTest, public testing::WithParamInterface<PurgeCase> {};

TEST_P(DriverPurgeMaskTest, MaskIsCheckedAndObeyed) {
  FT_HANDLE h = Open();
  EXPECT_EQ(FT_Purge(h, GetParam().mask), GetParam().status);
}

// A mask of 0 is accepted and 4 is refused, as it lies outside the receive and transmit bits.
INSTANTIATE_TEST_SUITE_P(Masks, DriverPurgeMaskTest,
                         testing::Values(PurgeCase{"Receive", FT_PURGE_RX, FT_OK},
                                         PurgeCase{"Transmit", FT_PURGE_TX, FT_OK},
                                         PurgeCase{"Both", FT_PURGE_RX | FT_PURGE_TX, FT_OK},
                                         PurgeCase{"Nothing", 0, FT_OK},
                                         PurgeCase{"UnknownBit", 4, FT_INVALID_PARAMETER}),
                         CaseName());

// The reset has three effects to show: the waiting bytes go, raw mode returns, and the rate is
// again the 57600 last asked of the driver, neither a default nor the 1200 set from outside.
TEST_F(DriverTest, ResetFlushesAndRestoresTheLine) {
  FT_HANDLE h = OpenForTransfer();
  ASSERT_EQ(FT_SetBaudRate(h, 57600), FT_OK);
  pty_.Send(Pattern(20));
  ASSERT_EQ(WaitForQueue(h, 20), 20u);
  // Someone changes the line behind the driver's back (stty, another program).
  termios cooked = SlaveTermios();
  cooked.c_lflag |= ICANON | ECHO;
  ::cfsetspeed(&cooked, B1200);
  // TCSANOW changes the settings but keeps unread input. TCSAFLUSH would throw the 20 bytes away
  // here, and the empty queue below would prove nothing about the reset.
  ASSERT_EQ(::tcsetattr(pty_.Slave(), TCSANOW, &cooked), 0);

  ASSERT_EQ(FT_ResetDevice(h), FT_OK);
  FT_DWORD waiting = 1;
  ASSERT_EQ(FT_GetQueueStatus(h, &waiting), FT_OK);
  EXPECT_EQ(waiting, 0u);
  const termios restored = SlaveTermios();
  EXPECT_EQ(restored.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(ReadLineRate(pty_.Slave()), 57600u);
}

// --- the line settings ---

TEST_F(DriverTest, OpenPutsTheLineInRawMode) {
  // The line is first put into cooked mode, so that the cleared flags below can only be the work
  // of the open.
  termios cooked = SlaveTermios();
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(::tcsetattr(pty_.Slave(), TCSANOW, &cooked), 0);
  FT_HANDLE h = OpenForTransfer(5000);
  const termios raw = SlaveTermios();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  // And the bytes both ways are exactly the bytes sent.
  Bytes all = Pattern(256);
  FT_DWORD written = 0;
  ASSERT_EQ(FT_Write(h, all.data(), 256, &written), FT_OK);
  EXPECT_EQ(pty_.Receive(256, kPatience), all);
  pty_.Send(all);
  EXPECT_EQ(ReadFromDriver(h, 256), all);
}

struct RateCase {
  const char* name;
  FT_ULONG rate;
  FT_STATUS status;
};

class DriverBaudRateTest : public DriverTest, public testing::WithParamInterface<RateCase> {};

TEST_P(DriverBaudRateTest, RateIsSetOrRefused) {
  FT_HANDLE h = Open();
  // Gives the line a known rate before the one under test. A refused rate must leave it alone: for
  // the case Zero the line still reads 19200 afterwards.
  ASSERT_EQ(FT_SetBaudRate(h, 19200), FT_OK);
  EXPECT_EQ(FT_SetBaudRate(h, GetParam().rate), GetParam().status);
  EXPECT_EQ(ReadLineRate(pty_.Slave()), GetParam().status == FT_OK ? GetParam().rate : 19200u);
}

// 250000 has no B constant in termios, so a driver that only looked rates up among those constants
// could not set it.
INSTANTIATE_TEST_SUITE_P(Rates, DriverBaudRateTest,
                         testing::Values(RateCase{"Standard115200", 115200, FT_OK},
                                         RateCase{"Standard300", 300, FT_OK},
                                         RateCase{"Arbitrary250000", 250000, FT_OK},
                                         RateCase{"Arbitrary3000000", 3000000, FT_OK},
                                         RateCase{"Zero", 0, FT_INVALID_BAUD_RATE}),
                         CaseName());

TEST_F(DriverTest, StopBitsReachTheLine) {
  FT_HANDLE h = Open();
  ASSERT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
  EXPECT_EQ(SlaveTermios().c_cflag & (CSIZE | CSTOPB | PARENB), tcflag_t{CS8 | CSTOPB});
  // Going back from two stop bits to one shows that the driver also clears CSTOPB, and does not
  // only add flags.
  ASSERT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
  EXPECT_EQ(SlaveTermios().c_cflag & (CSIZE | CSTOPB | PARENB), tcflag_t{CS8});
}

// The calls are plain function pointers; the lambdas in the table capture nothing and so convert
// to them.
struct RefusedCase {
  const char* name;
  FT_STATUS (*call)(FT_HANDLE);
  FT_STATUS status;
};

class DriverRefusedSettingTest : public DriverTest,
                                 public testing::WithParamInterface<RefusedCase> {};

TEST_P(DriverRefusedSettingTest, RefusedSettingLeavesTheLineAsItWas) {
  FT_HANDLE h = Open();
  // 38400 baud and two stop bits are chosen to differ from a usual 8N1 line. A refused call that
  // fell back to defaults, or applied half of its settings, would then show.
  ASSERT_EQ(FT_SetBaudRate(h, 38400), FT_OK);
  ASSERT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
  EXPECT_EQ(GetParam().call(h), GetParam().status);
  EXPECT_EQ(ReadLineRate(pty_.Slave()), 38400u);
  EXPECT_EQ(SlaveTermios().c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS),
            tcflag_t{CS8 | CSTOPB});
}

// FT_INVALID_PARAMETER is for values that make no sense, FT_NOT_SUPPORTED for valid ones that
// cannot be had here. Several cases ask for stop bits 0, which is one stop bit: if the driver set
// that before refusing the rest, CSTOPB would be gone from the line.
INSTANTIATE_TEST_SUITE_P(
    Settings, DriverRefusedSettingTest,
    testing::Values(
        RefusedCase{"SixBits", [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 6, 0, 0); },
                    FT_INVALID_PARAMETER},
        RefusedCase{"NineBits", [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 9, 0, 0); },
                    FT_INVALID_PARAMETER},
        RefusedCase{"OneAndAHalfStopBits",
                    [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 8, 1, 0); },
                    FT_INVALID_PARAMETER},
        RefusedCase{"UnknownParity",
                    [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 8, 0, 5); },
                    FT_INVALID_PARAMETER},
        // A pty has no wire: it stays at 8 bits without parity, and the driver says so.
        RefusedCase{"SevenBitsOnAPty",
                    [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 7, 2, 0); },
                    FT_NOT_SUPPORTED},
        RefusedCase{"EvenParityOnAPty",
                    [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 8, 2, 2); },
                    FT_NOT_SUPPORTED},
        RefusedCase{"OddParityOnAPty",
                    [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 8, 0, 1); },
                    FT_NOT_SUPPORTED},
        RefusedCase{"MarkParityOnAPty",
                    [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 8, 2, 3); },
                    FT_NOT_SUPPORTED},
        RefusedCase{"SpaceParityOnAPty",
                    [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 8, 2, 4); },
                    FT_NOT_SUPPORTED},
        RefusedCase{"ZeroRate", [](FT_HANDLE h) { return FT_SetBaudRate(h, 0); },
                    FT_INVALID_BAUD_RATE},
        RefusedCase{"DtrDsrFlow",
                    [](FT_HANDLE h) { return FT_SetFlowControl(h, FT_FLOW_DTR_DSR, 0, 0); },
                    FT_NOT_SUPPORTED},
        RefusedCase{"UnknownFlow", [](FT_HANDLE h) { return FT_SetFlowControl(h, 0x0300, 0, 0); },
                    FT_INVALID_PARAMETER},
        RefusedCase{"XonEqualsXoff",
                    [](FT_HANDLE h) { return FT_SetFlowControl(h, FT_FLOW_XON_XOFF, 7, 7); },
                    FT_INVALID_PARAMETER}),
    CaseName());

// The modes are set one after another on the same handle, so each step also checks that the flags
// of the mode before it are cleared.
TEST_F(DriverTest, FlowControlReachesTheLine) {
  FT_HANDLE h = Open();
  ASSERT_EQ(FT_SetFlowControl(h, FT_FLOW_RTS_CTS, 0, 0), FT_OK);
  EXPECT_NE(SlaveTermios().c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(SlaveTermios().c_iflag & (IXON | IXOFF), 0u);

  // 0x21 and 0x23 are not the customary XON and XOFF characters 0x11 and 0x13, so finding them in
  // c_cc proves that the arguments were used.
  ASSERT_EQ(FT_SetFlowControl(h, FT_FLOW_XON_XOFF, 0x21, 0x23), FT_OK);
  const termios xonXoff = SlaveTermios();
  EXPECT_EQ(xonXoff.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(xonXoff.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
  EXPECT_EQ(xonXoff.c_cc[VSTART], 0x21);
  EXPECT_EQ(xonXoff.c_cc[VSTOP], 0x23);

  ASSERT_EQ(FT_SetFlowControl(h, FT_FLOW_NONE, 0, 0), FT_OK);
  EXPECT_EQ(SlaveTermios().c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(SlaveTermios().c_iflag & (IXON | IXOFF), 0u);
}

// The reader's own set-up, call for call, must leave the line at 115200 8N1.
TEST_F(DriverTest, ReaderSetUpGivesItsLine) {
  FT_HANDLE h = Open();
  // The reset comes before the rate and the frame are given, since it restores settings the driver
  // holds; the checks below therefore see what was set after it.
  EXPECT_EQ(FT_ResetDevice(h), FT_OK);
  EXPECT_EQ(FT_SetTimeouts(h, 3000, 3000), FT_OK);
  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
  EXPECT_EQ(FT_SetBaudRate(h, 115200), FT_OK);
  EXPECT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
  EXPECT_EQ(FT_SetTimeouts(h, 300, 300), FT_OK);
  EXPECT_EQ(ReadLineRate(pty_.Slave()), 115200u);
  const termios line = SlaveTermios();
  EXPECT_EQ(line.c_cflag & (CSTOPB | PARODD | CMSPAR | CRTSCTS), 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);
}

// --- exclusive use ---

TEST_F(DriverTest, SecondOpenIsRefusedUntilTheFirstCloses) {
  FT_HANDLE first = Open();
  FT_HANDLE second = nullptr;
  // Both ways of opening must refuse a port in use, and neither may store a handle in `second`.
  EXPECT_EQ(FT_Open(0, &second), FT_DEVICE_NOT_OPENED);
  std::string path = pty_.Path();
  EXPECT_EQ(FT_OpenEx(path.data(), FT_OPEN_BY_DESCRIPTION, &second), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(FT_Close(first), FT_OK);
  EXPECT_EQ(FT_Open(0, &second), FT_OK);
  handles_.Track(second);
}

TEST_F(DriverTest, SecondProgramIsRefused) {
  Open();
  // The child reports through its exit status, 0 for refused, because a gtest failure recorded
  // there would never reach the parent. It leaves with _exit, so it does not run the parent's
  // teardown or exit handlers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FT_HANDLE handle = nullptr;
    ::_exit(FT_Open(0, &handle) == FT_DEVICE_NOT_OPENED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// --- a pulled cable ---

struct CallCase {
  const char* name;
  FT_STATUS (*call)(FT_HANDLE);
};

FT_STATUS CallRead(FT_HANDLE h) {
  std::uint8_t b[4];
  FT_DWORD n = 0;
  return FT_Read(h, b, 4, &n);
}
// Sends the single byte 0xFB, which tests then look for at the far end to learn which port a
// handle writes to.
FT_STATUS CallWrite(FT_HANDLE h) {
  std::uint8_t b = 0xFB;
  FT_DWORD n = 0;
  return FT_Write(h, &b, 1, &n);
}
FT_STATUS CallQueue(FT_HANDLE h) {
  FT_DWORD n = 0;
  return FT_GetQueueStatus(h, &n);
}

// The arguments are all valid, so an error can only come from the handle or the port. FT_Close is
// left out because it behaves differently: it still succeeds after the cable is pulled.
const CallCase kEveryCall[] = {
    {"Read", CallRead},
    {"Write", CallWrite},
    {"GetQueueStatus", CallQueue},
    {"Purge", [](FT_HANDLE h) { return FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX); }},
    {"ResetDevice", [](FT_HANDLE h) { return FT_ResetDevice(h); }},
    {"SetTimeouts", [](FT_HANDLE h) { return FT_SetTimeouts(h, 300, 300); }},
    {"SetBaudRate", [](FT_HANDLE h) { return FT_SetBaudRate(h, 115200); }},
    {"SetDataCharacteristics", [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 8, 0, 0); }},
    {"SetFlowControl", [](FT_HANDLE h) { return FT_SetFlowControl(h, FT_FLOW_NONE, 0, 0); }},
};

TEST_F(DriverTest, PulledCableFailsEveryLaterCall) {
  FT_HANDLE h = OpenForTransfer(50);
  pty_.Unplug();
  // The driver may notice the loss a little later than Unplug returns, so the test first waits for
  // the first FT_IO_ERROR.
  const auto deadline = Clock::now() + kPatience;
  while (CallQueue(h) != FT_IO_ERROR && Clock::now() < deadline) {
  }
  // The second round shows that the failure lasts: no call of the first round, ResetDevice
  // included, may bring the port back to life.
  for (int round = 0; round < 2; ++round) {
    for (const CallCase& c : kEveryCall) EXPECT_EQ(c.call(h), FT_IO_ERROR) << c.name;
  }
  EXPECT_EQ(FT_Close(h), FT_OK);
  EXPECT_EQ(CallQueue(h), FT_INVALID_HANDLE);
}

TEST_F(DriverTest, PulledCableEndsAWaitingRead) {
  // With no time-out, only the unplugging can end this read. It may happen before or after the
  // read has begun waiting, and the result must be FT_IO_ERROR either way.
  FT_HANDLE h = OpenForTransfer(0);
  auto reader = std::async(std::launch::async, [h] {
    FT_STATUS status = FT_OK;
    ReadFromDriver(h, 10, &status);
    return status;
  });
  pty_.Unplug();
  ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(reader.get(), FT_IO_ERROR);
}

// --- handles ---

TEST_F(DriverTest, UnknownAndClosedHandlesAreInvalid) {
  FT_HANDLE closed = Open();
  ASSERT_EQ(FT_Close(closed), FT_OK);
  // An address that was never a handle. The driver has to recognise it as unknown without
  // following it, as reading through it would most likely crash.
  const FT_HANDLE madeUp = reinterpret_cast<FT_HANDLE>(std::uintptr_t{0xDEADBEEF});
  for (FT_HANDLE h : {FT_HANDLE{nullptr}, madeUp, closed}) {
    for (const CallCase& c : kEveryCall) EXPECT_EQ(c.call(h), FT_INVALID_HANDLE) << c.name;
    EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
  }
}

TEST_F(DriverTest, OldHandleNeverReachesANewPort) {
  FT_HANDLE old = Open();
  ASSERT_EQ(FT_Close(old), FT_OK);
  FT_HANDLE current = Open();
  EXPECT_NE(current, old);
  EXPECT_EQ(CallWrite(old), FT_INVALID_HANDLE);
  // Proving that nothing arrives costs the whole wait, hence 100 ms here and not kPatience. The
  // write through `current` then shows that the port does work.
  EXPECT_EQ(pty_.Receive(1, 100ms), Bytes{});
  EXPECT_EQ(CallWrite(current), FT_OK);
  EXPECT_EQ(pty_.Receive(1, kPatience), Bytes{0xFB});
}

TEST_F(DriverTest, CloseEndsAWaitingReadAndFreesThePort) {
  FT_HANDLE h = OpenForTransfer(0);
  auto reader = std::async(std::launch::async, [h] {
    FT_STATUS status = FT_OK;
    ReadFromDriver(h, 10, &status);
    return status;
  });
  // Let the reader get into its wait; whether it is there yet or not, the close must end it.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(FT_Close(h), FT_OK);
  ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
  // The interrupted read reports the closed handle, not a time-out or a line error. Opening device
  // 0 again then shows that the waiting read did not keep the port in use.
  EXPECT_EQ(reader.get(), FT_INVALID_HANDLE);
  FT_HANDLE again = nullptr;
  EXPECT_EQ(FT_Open(0, &again), FT_OK);
  handles_.Track(again);
}

// Threads still using a handle while another closes it: each sees the port or
// FT_INVALID_HANDLE, never freed memory (run under ASan and TSan to see the difference).
TEST_F(DriverTest, CloseWhileOtherThreadsUseTheHandle) {
  // The short time-out of 5 ms makes idle reads return often, so the reading thread soon comes
  // round to see the close.
  FT_HANDLE h = OpenForTransfer(5);
  std::atomic<bool> closed{false};
  // Declared after `closed`, which the threads use by reference. If an ASSERT leaves the test
  // early, these futures are destroyed first, and their destructors wait for the threads.
  std::vector<std::future<bool>> users;
  for (FT_STATUS (*call)(FT_HANDLE) : {CallRead, CallWrite, CallQueue, CallQueue}) {
    users.push_back(std::async(std::launch::async, [h, call, &closed] {
      for (;;) {
        // The flag is read before the call. If it was already set, FT_Close had returned before
        // the call began and only FT_INVALID_HANDLE will do; read afterwards, it would condemn a
        // call that finished just before the close.
        const bool wasClosed = closed;
        const FT_STATUS status = call(h);
        if (status == FT_INVALID_HANDLE) return true;
        if (status != FT_OK || wasClosed) return false;  // after the close, only "invalid"
      }
    }));
  }
  pty_.Send(Pattern(64));
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(FT_Close(h), FT_OK);
  closed = true;
  for (auto& user : users) {
    ASSERT_EQ(user.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(user.get());
  }
}

TEST_F(DriverTest, MissingArgumentsAreRefused) {
  // A valid handle, so that the null argument is the only thing wrong in the calls that use it.
  FT_HANDLE h = Open();
  std::uint8_t byte = 0;
  EXPECT_EQ(FT_Open(0, nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_Read(h, &byte, 1, nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_Write(h, &byte, 1, nullptr), FT_INVALID_PARAMETER);
  FT_DWORD n = 0;
  EXPECT_EQ(FT_Read(h, nullptr, 1, &n), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_GetQueueStatus(h, nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_ListDevices(nullptr, nullptr, FT_LIST_NUMBER_ONLY), FT_INVALID_PARAMETER);
  FT_HANDLE other = nullptr;
  EXPECT_EQ(FT_OpenEx(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &other), FT_INVALID_PARAMETER);
}

// --- which ports are devices ---

class DriverPortListTest : public testing::Test {
 protected:
  // Joins three ptys with colons, so that device i is pty_[i].
  void SetUp() override { UsePorts(pty_[0].Path() + ":" + pty_[1].Path() + ":" + pty_[2].Path()); }
  Pty pty_[3];
  OpenHandles handles_;
};

TEST_F(DriverPortListTest, PortsAreDevicesInTheOrderNamed) {
  FT_DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 3u);
  for (FT_DWORD i = 0; i < 3; ++i) {
    char name[64] = {};
    // With FT_LIST_BY_INDEX the first argument is the index itself carried in a pointer, not the
    // address of one.
    ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{i}), name,
                             FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_OK);
    EXPECT_EQ(std::string(name), pty_[i].Path());
  }
  // Device 1 is the second port named: what it writes arrives there.
  FT_HANDLE h = nullptr;
  ASSERT_EQ(FT_Open(1, &h), FT_OK);
  handles_.Track(h);
  ASSERT_EQ(CallWrite(h), FT_OK);
  EXPECT_EQ(pty_[1].Receive(1, kPatience), Bytes{0xFB});
  // The devices are 0 to 2, so 3 is the first number past the end and -1 lies below the start.
  EXPECT_EQ(FT_Open(3, &h), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_Open(-1, &h), FT_DEVICE_NOT_FOUND);
}

TEST_F(DriverPortListTest, OpenExFindsAPortBySerialNumberOrDescription) {
  // A port named in the setting has its path as both serial number and description, so the same
  // string finds it under either flag.
  for (FT_DWORD flag : {FT_OPEN_BY_SERIAL_NUMBER, FT_OPEN_BY_DESCRIPTION}) {
    std::string path = pty_[2].Path();
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx(path.data(), flag, &h), FT_OK);
    ASSERT_EQ(CallWrite(h), FT_OK);
    EXPECT_EQ(pty_[2].Receive(1, kPatience), Bytes{0xFB});
    EXPECT_EQ(FT_Close(h), FT_OK);
  }
  std::string unknown = "/dev/no-such-port";
  FT_HANDLE h = nullptr;
  EXPECT_EQ(FT_OpenEx(unknown.data(), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
  std::string empty;
  EXPECT_EQ(FT_OpenEx(empty.data(), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_OpenEx(reinterpret_cast<void*>(std::uintptr_t{1}), FT_OPEN_BY_LOCATION, &h),
            FT_NOT_SUPPORTED);
}

TEST_F(DriverPortListTest, ListAllFillsOnlyTheBuffersItIsGiven) {
  char first[64] = {};
  char second[64] = {};
  char* buffers[] = {first, second, nullptr};  // room for two of the three ports
  FT_DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(buffers, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
  // The count is the number of devices, 3, and not the number of buffers filled, 2; a caller can
  // tell from it that its array was too short.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(first), pty_[0].Path());
  EXPECT_EQ(std::string(second), pty_[1].Path());
}

TEST(DriverPortSettingTest, EmptySettingMeansNoDevices) {
  UsePorts("");
  FT_DWORD count = 99;
  ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 0u);
  FT_HANDLE h = nullptr;
  EXPECT_EQ(FT_Open(0, &h), FT_DEVICE_NOT_FOUND);
}

TEST(DriverPortSettingTest, NamedPortThatIsMissingOrNoTtyIsNotOpened) {
  const test::ScratchDir dir("dovra_not_a_tty");
  const std::string notATty = (dir / "not-a-tty").string();
  { std::ofstream(notATty) << "x"; }
  UsePorts("/dev/dovra-missing-port:" + notATty);
  FT_DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  // Listing counts the entries as named, without checking that they can be used. The difference
  // shows on opening: a path that does not exist is not found, while an existing file that is no
  // terminal is found but not opened.
  EXPECT_EQ(count, 2u);
  FT_HANDLE h = nullptr;
  EXPECT_EQ(FT_Open(0, &h), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_Open(1, &h), FT_DEVICE_NOT_OPENED);
}

// A port the user may not open names the file and the group to join, once per process. Run in
// a child, which drops root's rights first when the tests run as root.
TEST(DriverPermissionTest, RefusedPortIsExplainedOnceOnStderr) {
  namespace fs = std::filesystem;
  const test::ScratchDir dir("dovra_perm");
  fs::permissions(dir.Path(), fs::perms::all);  // the child may run as another user
  const std::string base = (dir / "port").string();
  const std::string port = base + ".tty";
  const std::string errors = base + ".err";
  { std::ofstream(port) << ""; }
  // Mode 0 refuses even the file's owner, but not root, which is why the child has to give up
  // root's rights.
  ASSERT_EQ(::chmod(port.c_str(), 0), 0);
  UsePorts(port);
  const bool root = ::geteuid() == 0;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The groups go first and the user last: once setuid has dropped root, the process may no
    // longer change its groups. Exit codes 2 and 3 mark a failed preparation, 1 a port that was
    // not refused.
    if (root &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    // Opened after the change of user, hence the folder open to all. With stderr going to a file,
    // the parent can read the whole text once the child has ended.
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(3);
    FT_HANDLE h = nullptr;
    // Two refused opens in one process, so that an explanation given for every refusal would
    // appear twice.
    const bool refused =
        FT_Open(0, &h) == FT_DEVICE_NOT_OPENED && FT_Open(0, &h) == FT_DEVICE_NOT_OPENED;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  const std::string said = ReadFileBytes(errors);
  const auto first = said.find(port);
  ASSERT_NE(first, std::string::npos) << said;
  // The search resumes one character after the first match, so any second mention of the port's
  // path counts as a repeat.
  EXPECT_EQ(said.find(port, first + 1), std::string::npos) << "said more than once:\n" << said;
  EXPECT_NE(said.find("usermod -aG"), std::string::npos) << said;
  EXPECT_NE(said.find("udev rule 70-dovra-reader.rules"), std::string::npos) << said;
  // Checked only as root, where the file is root's own and the hint is expected to name dialout.
  // Otherwise the file's group depends on who runs the tests.
  if (root) {
    EXPECT_NE(said.find("group dialout"), std::string::npos) << said;  // a root-owned file
  }
}

}  // namespace
}  // namespace dovra::test
