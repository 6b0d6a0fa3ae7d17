// SPDX-License-Identifier: MIT
// The driver binding, its guarded wrappers and the port set-up, against the fake D2XX library
// that ctest puts in LD_LIBRARY_PATH (one variant per case table; see CMakeLists.txt).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "dovra/driver_table.h"
#include "dovra/open_link.h"
#include "fake_d2xx.h"

namespace dovra {
namespace {

using test::FakeD2xx;
using Log = std::vector<std::string>;

// A file name that no library folder holds.
constexpr const char* kAbsentLibrary = "libdovra-no-such-driver.so";
constexpr const char* kLoadMessage = "Error: Can't Load ft8u245.dll";

const Log kSetUpCalls = {
    "FT_Open(0)",
    "FT_ResetDevice()",
    "FT_SetTimeouts(3000,3000)",
    "FT_Purge(1)",
    "FT_SetBaudRate(115200)",
    "FT_SetDataCharacteristics(8,0,0)",
    "FT_SetTimeouts(300,300)",
    "FT_SetLatencyTimer(2)",  // optional, beside the line's set-up
};

// A fresh fake and a table whose messages are collected instead of shown.
class DriverTableTest : public testing::Test {
 protected:
  DriverTable MakeTable(std::string libraryName = kDriverLibraryName) {
    return DriverTable([this](const std::string& message) { messages.push_back(message); },
                       std::move(libraryName));
  }

  FakeD2xx fake;
  std::vector<std::string> messages;
};

TEST_F(DriverTableTest, NoLibraryFailsWithTheLoadMessageAndLeavesEverySlotEmpty) {
  DriverTable table = MakeTable(kAbsentLibrary);
  EXPECT_EQ(table.BindDriverAndOpenPort(), 0);
  EXPECT_EQ(messages, Log{kLoadMessage});
  EXPECT_FALSE(table.IsLibraryLoaded());
  for (const DriverEntry entry : kAllDriverEntries) {
    EXPECT_FALSE(table.IsSlotBound(entry)) << DriverEntryName(entry);
  }
  EXPECT_EQ(table.DeviceHandle(), nullptr);

  // The worker's failure path: close, then release the library that was never loaded.
  EXPECT_EQ(table.DriverClose(), 1u);
  table.FreeDriverLibrary();
  EXPECT_EQ(messages, (Log{kLoadMessage, "FT_Close is not valid!"}));
  EXPECT_EQ(fake.Log(), Log{});
}

TEST_F(DriverTableTest, UnloadedLibraryIsNeverCalledAgain) {
  DriverTable table = MakeTable();
  ASSERT_EQ(table.BindDriverAndOpenPort(), 1);
  table.FreeDriverLibrary();
  EXPECT_FALSE(table.IsLibraryLoaded());
  EXPECT_TRUE(table.IsSlotBound(DriverEntry::Close)) << "the slots keep their addresses";

  EXPECT_EQ(table.DriverClose(), kUnboundEntryStatus);
  EXPECT_EQ(messages, Log{"FT_Close is not valid!"});
  EXPECT_EQ(fake.Log(), kSetUpCalls) << "nothing after the set-up reached the library";
  table.FreeDriverLibrary();  // a second release does nothing
}

// FT_GetModemStatus is optional: without it (here, before the library is bound, and after it is
// unloaded) the wrapper says FT_NOT_SUPPORTED and shows nothing; with it, it is called.
TEST_F(DriverTableTest, OptionalModemStatusIsCalledWhereBoundAndSilentWhereNot) {
  DriverTable table = MakeTable();
  FT_ULONG status = 99;
  EXPECT_EQ(table.DriverGetModemStatus(&status), FT_NOT_SUPPORTED);
  ASSERT_EQ(table.BindDriverAndOpenPort(), 1);
  fake.SetModemStatusForCall(1, FT_LINE_STATUS_OVERRUN);
  EXPECT_EQ(table.DriverGetModemStatus(&status), FT_OK);
  EXPECT_EQ(status, FT_LINE_STATUS_OVERRUN);
  table.FreeDriverLibrary();
  EXPECT_EQ(table.DriverGetModemStatus(&status), FT_NOT_SUPPORTED);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(fake.Calls("FT_GetModemStatus"), 1u);
}

// --- The port set-up against the complete library.

struct SetUpCase {
  const char* name;
  friend void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }
  const char* failingEntry;  // scripted to fail on every call, or nullptr
  FT_STATUS failure;
  int result;
  Log calls;
  bool latencyLowered = true;
};

class SetUpTest : public DriverTableTest, public testing::WithParamInterface<SetUpCase> {};

const SetUpCase kSetUpCases[] = {
    {.name = "Succeeds",
     .failingEntry = nullptr,
     .failure = FT_OK,
     .result = 1,
     .calls = kSetUpCalls},
    {.name = "OpenFails",
     .failingEntry = "FT_Open",
     .failure = FT_DEVICE_NOT_FOUND,
     .result = 0,
     .calls = {"FT_Open(0)"}},
    {.name = "BaudRateFails",
     .failingEntry = "FT_SetBaudRate",
     .failure = FT_INVALID_BAUD_RATE,
     .result = 1,
     .calls = kSetUpCalls},
    // A cable whose timer is not ours to set: no failure, but the table knows it.
    {.name = "LatencyTimerRefused",
     .failingEntry = "FT_SetLatencyTimer",
     .failure = FT_NOT_SUPPORTED,
     .result = 1,
     .calls = kSetUpCalls,
     .latencyLowered = false},
};

TEST_P(SetUpTest, MakesItsCallsInOrderAndShowsNoMessage) {
  const SetUpCase& c = GetParam();
  if (c.failingEntry != nullptr) fake.SetStatus(c.failingEntry, c.failure);
  DriverTable table = MakeTable();

  EXPECT_EQ(table.BindDriverAndOpenPort(), c.result);
  EXPECT_EQ(fake.Log(), c.calls);
  EXPECT_EQ(messages, Log{});
  EXPECT_EQ(fake.InvalidHandleCalls(), 0u) << "every call after FT_Open got the device's handle";
  EXPECT_EQ(table.DeviceHandle(), c.result == 1 ? fake.DeviceHandle() : nullptr);
  EXPECT_TRUE(table.IsLibraryLoaded()) << "the set-up never releases the library";
  EXPECT_EQ(table.LatencyTimerLowered(), c.result == 1 && c.latencyLowered);
}

// A library with the entry list's entry points and neither optional one: the set-up makes the
// line's calls alone, succeeds and shows nothing; the line status is not supported and the cable's
// latency timer counts as not lowered.
// Named after the fake's variant, as the cases of the missing entry points below are.
class OptionalEntryTest : public DriverTableTest,
                          public testing::WithParamInterface<const char*> {};

TEST_P(OptionalEntryTest, AreMissedWithoutAWord) {
  ASSERT_EQ(fake.Variant(), GetParam());
  DriverTable table = MakeTable();
  EXPECT_EQ(table.BindDriverAndOpenPort(), 1);
  EXPECT_EQ(fake.Log(), Log(kSetUpCalls.begin(), kSetUpCalls.end() - 1));
  EXPECT_FALSE(table.LatencyTimerLowered());
  FT_ULONG status = 0;
  EXPECT_EQ(table.DriverGetModemStatus(&status), FT_NOT_SUPPORTED);
  EXPECT_EQ(table.DriverSetLatencyTimer(kLowestLatencyMs), FT_NOT_SUPPORTED);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(OptionalEntryPoints, OptionalEntryTest,
                         testing::Values("without_optional"),
                         [](const auto& p) { return std::string(p.param); });

INSTANTIATE_TEST_SUITE_P(PortSetUp, SetUpTest, testing::ValuesIn(kSetUpCases), test::CaseName());

// --- A library that lacks entry points. Each case is named after the fake's variant.

struct MissingCase {
  const char* name;
  friend void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }
  const char* message;
  DriverEntry firstUnbound;
  const char* closeMessage;  // what the worker's following DriverClose shows, or nullptr
};

class MissingEntryTest : public DriverTableTest, public testing::WithParamInterface<MissingCase> {};

const MissingCase kMissingCases[] = {
    {.name = "without_FT_SetFlowControl",
     .message = "Error: Can't Find FT_SetFlowControl",
     .firstUnbound = DriverEntry::SetFlowControl,
     .closeMessage = nullptr},
    {.name = "without_FT_OpenEx_FT_SetBaudRate",
     .message = "Error: Can't Find FT_OpenEx",
     .firstUnbound = DriverEntry::OpenEx,
     .closeMessage = "FT_Close is not valid!"},
};

TEST_P(MissingEntryTest, ReportsTheFirstAndLooksUpNothingAfterIt) {
  const MissingCase& c = GetParam();
  ASSERT_EQ(fake.Variant(), c.name);
  DriverTable table = MakeTable();

  EXPECT_EQ(table.BindDriverAndOpenPort(), 0);
  EXPECT_EQ(messages, Log{c.message});
  EXPECT_TRUE(table.IsLibraryLoaded());
  for (const DriverEntry entry : kAllDriverEntries) {
    EXPECT_EQ(table.IsSlotBound(entry), entry < c.firstUnbound) << DriverEntryName(entry);
  }
  EXPECT_EQ(fake.Log(), Log{}) << "no device is opened";

  messages.clear();
  table.DriverClose();
  if (c.closeMessage != nullptr) {
    EXPECT_EQ(messages, Log{c.closeMessage});
    EXPECT_EQ(fake.Log(), Log{});
  } else {
    EXPECT_EQ(messages, Log{});
    EXPECT_EQ(fake.Log(), Log{"FT_Close()"});
  }
}

INSTANTIATE_TEST_SUITE_P(MissingEntryPoints, MissingEntryTest, testing::ValuesIn(kMissingCases),
                         test::CaseName());

// --- The ten wrappers.

struct WrapperCase {
  const char* name;
  friend void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.name; }
  std::function<FT_STATUS(DriverTable&)> call;
  const char* entry;
  const char* logged;  // how the fake records the call: the wrapper's arguments, in order
};

// What the wrapper cases pass as buffers and counts.
unsigned char readBuffer[16];
unsigned char command = 0xFB;
FT_DWORD count = 0;

const WrapperCase kWrapperCases[] = {
    {"DriverRead", [](DriverTable& t) { return t.DriverRead(readBuffer, 16, &count); }, "FT_Read",
     "FT_Read(16)"},
    {"DriverWrite", [](DriverTable& t) { return t.DriverWrite(&command, 1, &count); }, "FT_Write",
     "FT_Write(FB)"},
    {"DriverOpen", [](DriverTable& t) { return t.DriverOpen(0); }, "FT_Open", "FT_Open(0)"},
    {"DriverClose", [](DriverTable& t) { return t.DriverClose(); }, "FT_Close", "FT_Close()"},
    {"DriverResetDevice", [](DriverTable& t) { return t.DriverResetDevice(); }, "FT_ResetDevice",
     "FT_ResetDevice()"},
    {"DriverPurge", [](DriverTable& t) { return t.DriverPurge(FT_PURGE_TX); }, "FT_Purge",
     "FT_Purge(2)"},
    {"DriverSetTimeouts", [](DriverTable& t) { return t.DriverSetTimeouts(100, 200); },
     "FT_SetTimeouts", "FT_SetTimeouts(100,200)"},
    {"DriverGetQueueStatus", [](DriverTable& t) { return t.DriverGetQueueStatus(&count); },
     "FT_GetQueueStatus", "FT_GetQueueStatus()"},
    {"DriverSetBaudRate", [](DriverTable& t) { return t.DriverSetBaudRate(9600); },
     "FT_SetBaudRate", "FT_SetBaudRate(9600)"},
    {"DriverSetDataCharacteristics",
     [](DriverTable& t) {
       return t.DriverSetDataCharacteristics(FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_ODD);
     },
     "FT_SetDataCharacteristics", "FT_SetDataCharacteristics(7,2,1)"},
};

class WrapperTest : public DriverTableTest, public testing::WithParamInterface<WrapperCase> {};

TEST_P(WrapperTest, WithItsSlotEmptyShowsItsMessageAndReturns1) {
  DriverTable table = MakeTable(kAbsentLibrary);
  table.BindDriverAndOpenPort();
  messages.clear();

  EXPECT_EQ(GetParam().call(table), 1u);
  EXPECT_EQ(messages, Log{std::string(GetParam().entry) + " is not valid!"});
}

TEST_P(WrapperTest, PassesTheDeviceAndItsArgumentsAndReturnsTheStatusUnchanged) {
  // Not a status the vendor defines: a wrapper must not interpret it.
  constexpr FT_STATUS kOddStatus = 42;
  DriverTable table = MakeTable();
  ASSERT_EQ(table.BindDriverAndOpenPort(), 1);
  fake.SetStatus(GetParam().entry, kOddStatus);

  EXPECT_EQ(GetParam().call(table), kOddStatus);
  const Log log = fake.Log();
  ASSERT_EQ(log.size(), kSetUpCalls.size() + 1);
  EXPECT_EQ(log.back(), GetParam().logged);
  EXPECT_EQ(fake.InvalidHandleCalls(), 0u);
  EXPECT_EQ(messages, Log{});
}

INSTANTIATE_TEST_SUITE_P(Wrappers, WrapperTest, testing::ValuesIn(kWrapperCases), test::CaseName());

// --- Giving the driver back: the device is closed while its library is still loaded.

// Notes, at each FT_Close, whether `table`'s library was still loaded.
void NoteLibraryAtClose(FakeD2xx& fake, const DriverTable& table, std::vector<bool>& loaded) {
  fake.SetHook([&table, &loaded](std::string_view entry, FT_DWORD) {
    if (entry == "FT_Close") loaded.push_back(table.IsLibraryLoaded());
  });
}

TEST_F(DriverTableTest, TableDestroyedWithTheDeviceOpenClosesItBeforeTheLibraryGoes) {
  std::vector<bool> loadedAtClose;
  {
    DriverTable table = MakeTable();
    ASSERT_EQ(table.BindDriverAndOpenPort(), 1);
    EXPECT_TRUE(table.IsDeviceOpen());
    NoteLibraryAtClose(fake, table, loadedAtClose);
  }
  EXPECT_EQ(loadedAtClose, std::vector<bool>{true});
  EXPECT_FALSE(fake.DeviceIsOpen());
  EXPECT_EQ(messages, Log{});
}

// A device already closed, or a library already unloaded, leaves nothing to do.
TEST_F(DriverTableTest, TableDestroyedAfterTheCloseOrTheUnloadCallsNothingMore) {
  for (const bool unloadOnly : {false, true}) {
    fake.Reset();
    {
      DriverTable table = MakeTable();
      ASSERT_EQ(table.BindDriverAndOpenPort(), 1);
      if (!unloadOnly) table.DriverClose();
      table.FreeDriverLibrary();
      EXPECT_FALSE(table.IsDeviceOpen());
    }
    EXPECT_EQ(fake.Calls("FT_Close"), unloadOnly ? 0u : 1u) << unloadOnly;
  }
}

// Every way out of the scope that holds a run's link: the close comes once, while the library
// is loaded, and the library is unloaded after it.
enum class WayOut { kEnd, kEarlyReturn, kException, kReleaseThenEnd, kClosedEarly };

struct WayOutCase {
  const char* name;
  friend void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.name; }
  WayOut way;
};

class OpenLinkTest : public DriverTableTest, public testing::WithParamInterface<WayOutCase> {};

// Holds a link for as long as `way` lets it; true when it got to the end of the scope.
bool HoldLink(DriverTable& table, WayOut way) {
  OpenLink link(table);
  if (!link.Ready()) return false;
  switch (way) {
    case WayOut::kEarlyReturn:
      return false;
    case WayOut::kException:
      throw std::runtime_error("a failure part-way");
    case WayOut::kReleaseThenEnd:
      link.Release();
      break;
    case WayOut::kClosedEarly:
      link.CloseDevice();  // the cable went; the library stays until the end
      EXPECT_TRUE(table.IsLibraryLoaded());
      break;
    case WayOut::kEnd:
      break;
  }
  return true;
}

TEST_P(OpenLinkTest, ClosesTheDeviceOnceAndThenUnloadsTheLibrary) {
  DriverTable table = MakeTable();
  std::vector<bool> loadedAtClose;
  NoteLibraryAtClose(fake, table, loadedAtClose);
  try {
    HoldLink(table, GetParam().way);
  } catch (const std::runtime_error&) {
    EXPECT_EQ(GetParam().way, WayOut::kException);
  }
  EXPECT_EQ(loadedAtClose, std::vector<bool>{true}) << "one close, before the unload";
  EXPECT_FALSE(table.IsLibraryLoaded());
  EXPECT_FALSE(fake.DeviceIsOpen());
  EXPECT_EQ(fake.Log().back(), "FT_Close()");
  EXPECT_EQ(messages, Log{});
}

INSTANTIATE_TEST_SUITE_P(WaysOut, OpenLinkTest,
                         testing::Values(WayOutCase{"EndOfScope", WayOut::kEnd},
                                         WayOutCase{"EarlyReturn", WayOut::kEarlyReturn},
                                         WayOutCase{"Exception", WayOut::kException},
                                         WayOutCase{"ReleaseThenEnd", WayOut::kReleaseThenEnd},
                                         WayOutCase{"DeviceClosedEarly", WayOut::kClosedEarly}),
                         test::CaseName());

// A set-up that failed is still closed, as the worker's failure path closes it: here the
// library never loaded, so the guarded close says so and calls nothing.
TEST_F(DriverTableTest, OpenLinkAfterAFailedSetUpStillClosesThroughTheGuard) {
  DriverTable table = MakeTable(kAbsentLibrary);
  {
    OpenLink link(table);
    EXPECT_FALSE(link.Ready());
  }
  EXPECT_EQ(messages, (Log{kLoadMessage, "FT_Close is not valid!"}));
  EXPECT_EQ(fake.Log(), Log{});
}

}  // namespace
}  // namespace dovra
