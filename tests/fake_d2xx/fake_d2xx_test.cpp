// SPDX-License-Identifier: MIT
// The fake D2XX library's scripts, driven through a DriverTable as the code under test drives
// it: the worker tests rely on these behaviours.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "dovra/driver_table.h"
#include "dovra/logger_commands.h"
#include "fake_d2xx.h"

namespace dovra::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i holds i mod 256, as std::uint8_t wraps after 255: in Sequence(1000) the byte at 600 is
// 88. A lost or repeated byte thus shows up in a comparison, unless the shift is a multiple of
// 256.
Bytes Sequence(std::size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Takes the half-open range [from, to), so Slice(image, 100, 120) is 20 bytes. Nothing is checked:
// from <= to <= bytes.size() must hold.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

class FakeD2xxTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(table.BindDriverAndOpenPort(), 1); }

  FT_DWORD Query(FT_STATUS expected = FT_OK) {
    // A marker that no script here reports, so a query that leaves the count alone is told apart
    // from one that sets it to 0.
    FT_DWORD count = 12345;
    EXPECT_EQ(table.DriverGetQueueStatus(&count), expected);
    return count;
  }

  Bytes Read(FT_DWORD toRead, FT_STATUS expected = FT_OK) {
    Bytes buffer(toRead);
    FT_DWORD read = 0;
    EXPECT_EQ(table.DriverRead(buffer.data(), toRead, &read), expected);
    // Cut to the delivered count, so comparing the result with a Slice checks length and content
    // at once.
    buffer.resize(read);
    return buffer;
  }

  void Send(std::uint8_t command) {
    FT_DWORD written = 0;
    EXPECT_EQ(table.DriverWrite(&command, 1, &written), FT_OK);
  }

  FakeD2xx fake;
  // A message from the table fails the test. The table is declared after the fake, so it is
  // destroyed first, while the fake still exists.
  DriverTable table{[](const std::string& message) { ADD_FAILURE() << message; }};
};

TEST_F(FakeD2xxTest, PassScriptGivesCountsStatusesAndAtMostTheBytesAskedFor) {
  const Bytes thousand = Sequence(1000);
  fake.AddPass({1000, FT_OK, FT_OK, thousand});
  fake.AddPass({10, FT_OK, FT_IO_ERROR, Bytes(10, 0xAA)});
  fake.AddPass({7, FT_IO_ERROR, FT_OK, {}});

  EXPECT_EQ(Query(), 1000u);
  // The pass holds 1000 bytes and 600 are asked for; the other 400 are dropped, so the next query
  // reports 10 and not 410.
  EXPECT_EQ(Read(600), Slice(thousand, 0, 600));
  EXPECT_EQ(Query(), 10u);
  EXPECT_EQ(Read(10, FT_IO_ERROR), Bytes(10, 0xAA));
  EXPECT_EQ(Query(FT_IO_ERROR), 7u);
  EXPECT_EQ(Query(), 0u) << "after the script the queue stays empty";
  EXPECT_EQ(Read(600), Bytes{});
  EXPECT_EQ(fake.Calls("FT_GetQueueStatus"), 4u);
}

TEST_F(FakeD2xxTest, ImageServerStartsPausesResumesAndLosesNoiseToThePurge) {
  const Bytes image = Sequence(250);
  fake.ServeImage({.image = image, .extra = {}, .noise = Bytes(3, 0xEE), .bytesPerQuery = 100});
  EXPECT_EQ(Query(), 0u) << "nothing before the start command";
  Send(kStartCommand);
  // The three noise bytes were already waiting once the start command was written; without this
  // purge the next query would report 103.
  table.DriverPurge(FT_PURGE_RX);

  EXPECT_EQ(Query(), 100u);
  EXPECT_EQ(Read(600), Slice(image, 0, 100));
  Send(kPauseCommand);
  EXPECT_EQ(Query(), 0u);
  Send(kResumeCommand);
  EXPECT_EQ(Query(), 100u);
  EXPECT_EQ(Read(20), Slice(image, 100, 120));
  // 80 of the second hundred are still unread and the last 50 of the image arrive: 80 + 50 = 130.
  EXPECT_EQ(Query(), 130u);
  EXPECT_EQ(Read(600), Slice(image, 120, 250));
  EXPECT_EQ(Query(), 0u);
  EXPECT_EQ(fake.ServerSent(), 250u);
}

TEST_F(FakeD2xxTest, ImageServerDropsWhatASmallBufferCannotHoldAndSendsTheExtra) {
  const Bytes image = Sequence(1000);
  fake.ServeImage({.image = image,
                   .extra = {0x11, 0x22},
                   .noise = {},
                   .bytesPerQuery = 300,
                   .bufferLimit = 500});
  Send(kStartCommand);
  EXPECT_EQ(Query(), 300u);
  // 300 bytes wait and 300 more arrive, but only 200 fit under the limit of 500. Image bytes 500
  // to 599 are lost, so the read after next starts at 600.
  EXPECT_EQ(Query(), 500u);
  EXPECT_EQ(fake.ServerDropped(), 100u);
  EXPECT_EQ(Read(600), Slice(image, 0, 500));
  EXPECT_EQ(Query(), 300u);
  EXPECT_EQ(Read(600), Slice(image, 600, 900));
  EXPECT_EQ(Query(), 102u);
  Bytes tail = Slice(image, 900, 1000);
  tail.insert(tail.end(), {0x11, 0x22});
  EXPECT_EQ(Read(600), tail);
}

TEST_F(FakeD2xxTest, ScriptedStatusForOneCallAndInvalidHandleAfterClose) {
  fake.SetStatusForCall("FT_GetQueueStatus", 2, FT_IO_ERROR);
  EXPECT_EQ(Query(), 0u);
  EXPECT_EQ(Query(FT_IO_ERROR), 12345u) << "a failed query leaves the count as it was";
  EXPECT_EQ(Query(), 0u);

  EXPECT_EQ(table.DriverClose(), FT_OK);
  EXPECT_FALSE(fake.DeviceIsOpen());
  EXPECT_EQ(table.DriverClose(), FT_INVALID_HANDLE);
  Query(FT_INVALID_HANDLE);
  // The second close and the query after it; the first close still had a valid handle.
  EXPECT_EQ(fake.InvalidHandleCalls(), 2u);
  EXPECT_THROW(fake.SetStatus("FT_NoSuchEntry", FT_OK), std::invalid_argument);
}

TEST_F(FakeD2xxTest, HookRunsOnTheCallingThreadAndWaitsSeeOtherThreads) {
  constexpr FT_DWORD kQueries = 2000;
  std::thread::id hookThread;
  fake.SetHook([&](std::string_view entry, FT_DWORD call) {
    if (entry == "FT_GetQueueStatus" && call == kQueries) hookThread = std::this_thread::get_id();
  });
  std::thread worker([&] {
    for (FT_DWORD i = 0; i < kQueries; ++i) {
      FT_DWORD count = 0;
      table.DriverGetQueueStatus(&count);
    }
  });
  EXPECT_TRUE(fake.WaitForCalls("FT_GetQueueStatus", kQueries, std::chrono::seconds(30)));
  // Taken before the join, which resets the thread's id. hookThread is read only after the join,
  // since the wait may end before the hook has run.
  const std::thread::id workerId = worker.get_id();
  worker.join();
  EXPECT_EQ(hookThread, workerId);
  EXPECT_FALSE(fake.WaitForCalls("FT_GetQueueStatus", kQueries + 1, std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace dovra::test
