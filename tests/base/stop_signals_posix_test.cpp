// SPDX-License-Identifier: MIT
// The stop signals' pipe: a raised signal wakes it and runs the program's action, and the
// handlers found before come back when it goes. Each case runs in a process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>

#include "case_name.h"
#include "dovra/stop_signals.h"

namespace dovra {
namespace {

// Raises real signals in the test's own process and looks at three things: the wake pipe, the
// recorded request and the handlers the system has installed. StopSignals works through its
// lifetime: Install takes the signals over and destruction gives them back, so the tests use inner
// blocks to end one at a chosen point. This counter is atomic because the action that raises it
// runs on a signal's arrival.
std::atomic<int> actions{0};
void CountAction() noexcept {
  actions.fetch_add(1);
}

// Does nothing: its address is what the tests look for, to tell a restored handler from the
// default one.
extern "C" void EarlierHandler(int) {}

// A timeout of 0 makes poll answer at once, so an empty pipe gives false instead of blocking the
// test.
bool Readable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, 0) == 1 && (wait.revents & POLLIN) != 0;
}

// Passing null as the new action makes sigaction report the current handler without changing it.
void (*HandlerOf(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Returns null after recording a failure, so callers must check before use. The caller owns the
// result, and dropping it ends the installation.
std::unique_ptr<StopSignals> Installed(BrokenPipe brokenPipe, StopAction also = nullptr) {
  auto installed = StopSignals::Install(brokenPipe, also);
  if (!installed) ADD_FAILURE() << installed.message();
  return installed ? std::move(installed).value() : nullptr;
}

struct RaisedSignal {
  const char* name;
  int signal;
  BrokenPipe brokenPipe;
  friend void PrintTo(const RaisedSignal& c, std::ostream* os) { *os << c.name; }
};

class StopSignalTest : public testing::TestWithParam<RaisedSignal> {};

TEST_P(StopSignalTest, WakesThePipeAndRunsTheAction) {
  // Reset so that the count of 1 below also holds when several cases share a process.
  actions = 0;
  const auto signals = Installed(GetParam().brokenPipe, CountAction);
  ASSERT_NE(signals, nullptr);
  EXPECT_FALSE(signals->Requested());
  EXPECT_FALSE(Readable(signals->WakeFd()));

  ASSERT_EQ(::raise(GetParam().signal), 0);  // the process lives on: our handler took it
  EXPECT_TRUE(Readable(signals->WakeFd()));
  EXPECT_EQ(signals->Received(), GetParam().signal);
  EXPECT_EQ(actions.load(), 1);

  signals->Drain();
  EXPECT_FALSE(Readable(signals->WakeFd())) << "a drained pipe lets a wait sleep again";
  EXPECT_TRUE(signals->Requested()) << "the request stays";
}

// SIGPIPE is paired with kStops because that is the choice under which it counts as a stop; the
// other three signals must work under whichever choice they get.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         testing::Values(RaisedSignal{"Interrupt", SIGINT, BrokenPipe::kUntouched},
                                         RaisedSignal{"Terminate", SIGTERM, BrokenPipe::kIgnored},
                                         RaisedSignal{"HangUp", SIGHUP, BrokenPipe::kStops},
                                         RaisedSignal{"BrokenPipe", SIGPIPE, BrokenPipe::kStops}),
                         test::CaseName());

TEST(StopSignalsTest, HandlersFoundBeforeComeBack) {
  struct sigaction earlier {};
  earlier.sa_handler = EarlierHandler;
  sigemptyset(&earlier.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &earlier, nullptr), 0);
  ASSERT_NE(::signal(SIGHUP, SIG_IGN), SIG_ERR);  // as under nohup
  {
    const auto signals = Installed(BrokenPipe::kUntouched);
    ASSERT_NE(signals, nullptr);
    EXPECT_NE(HandlerOf(SIGTERM), EarlierHandler);
    EXPECT_NE(HandlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGPIPE), SIG_DFL) << "untouched";
  }
  // SIGTERM and SIGHUP return to what this test set, an ignored signal included. SIGINT and
  // SIGPIPE are expected at the default the process started with.
  EXPECT_EQ(HandlerOf(SIGTERM), EarlierHandler);
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
  EXPECT_EQ(HandlerOf(SIGPIPE), SIG_DFL);
}

TEST(StopSignalsTest, BrokenPipeStaysIgnoredOnceTouched) {
  for (BrokenPipe brokenPipe : {BrokenPipe::kIgnored, BrokenPipe::kStops}) {
    // The round before leaves SIGPIPE ignored; without this reset the second round could pass
    // without Install having done anything.
    ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    {
      const auto signals = Installed(brokenPipe);
      ASSERT_NE(signals, nullptr);
      EXPECT_EQ(HandlerOf(SIGPIPE) == SIG_IGN, brokenPipe == BrokenPipe::kIgnored);
    }
    // Unlike the other signals, this one is not put back: a later write to a closed pipe then
    // fails with EPIPE instead of ending the process.
    EXPECT_EQ(HandlerOf(SIGPIPE), SIG_IGN);
  }
}

TEST(StopSignalsTest, OneAtATimeAndAFreshRequestEachTime) {
  {
    const auto first = Installed(BrokenPipe::kUntouched);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(StopSignals::Install(BrokenPipe::kUntouched)) << "a second one would steal them";
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(first->Requested());
  }
  // Succeeds because the block above has destroyed the first one; its SIGINT must not carry over.
  const auto second = Installed(BrokenPipe::kUntouched);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->Requested()) << "the last run's signal is not this one's";
  EXPECT_FALSE(Readable(second->WakeFd()));
}

}  // namespace
}  // namespace dovra
