// SPDX-License-Identifier: MIT
// The worker's messages reach the user-interface thread and block the worker until shown.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dovra/message_relay.h"

namespace dovra {
namespace {

using namespace std::chrono_literals;

// The test's own thread plays the user-interface thread. `returned` is atomic because the worker
// writes it while this thread polls it; `shown` is a plain vector, filled by the callback and read
// after the join. The second message can be sent only after the first call has returned, which
// fixes the order.
TEST(MessageRelayTest, WorkerWaitsUntilTheUiThreadHasShownIt) {
  std::vector<std::string> shown;
  MessageRelay relay([&](const std::string& text) { shown.push_back(text); });
  std::atomic<int> returned{0};
  std::thread worker([&] {
    relay.ShowAndWait("Error: Can't Load ft8u245.dll");
    returned = 1;
    relay.ShowAndWait("FT_Close is not valid!");
    returned = 2;
  });
  // The UI thread is blocked in a wait that serves messages only, as during start-up.
  relay.ServeUntil([&] { return returned == 2; });
  worker.join();
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Error: Can't Load ft8u245.dll", "FT_Close is not valid!"}));
}

// One pause of 50 ms may end before the worker has sent anything, so the pause is repeated until
// the message has been shown.
TEST(MessageRelayTest, ServeForShowsMessagesThatArriveDuringThePause) {
  std::atomic<int> shownCount{0};
  MessageRelay relay([&](const std::string&) { ++shownCount; });
  std::thread worker([&] { relay.ShowAndWait("hello"); });
  while (shownCount == 0) relay.ServeFor(50ms);
  worker.join();
  EXPECT_EQ(shownCount, 1);
}

// The test waits for the wake before serving, because an earlier ServePending could find nothing
// to show. One message must cause exactly one wake.
TEST(MessageRelayTest, WakeIsCalledSoTheEventLoopCanServe) {
  std::atomic<int> wakes{0};
  MessageRelay relay([](const std::string&) {});
  relay.SetWake([&] { ++wakes; });
  std::thread worker([&] { relay.ShowAndWait("x"); });
  while (wakes == 0) std::this_thread::yield();
  relay.ServePending();
  relay.ServeUntil([] { return true; });
  worker.join();
  EXPECT_EQ(wakes, 1);
}

// No other thread serves here, so a call that queued its message and waited would never return.
TEST(MessageRelayTest, OnTheUiThreadItShowsDirectly) {
  int shown = 0;
  MessageRelay relay([&](const std::string&) { ++shown; });
  relay.ShowAndWait("direct");
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace dovra
