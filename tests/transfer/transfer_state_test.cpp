// SPDX-License-Identifier: MIT
// The shared record's rules that the two threads rely on.
#include <gtest/gtest.h>

#include <thread>

#include "dovra/transfer_state.h"

namespace dovra {
namespace {

// Stores paths at, below and just past the length limit, then has one thread overwrite a status
// text while another reads it, accepting only whole values.
TEST(TransferStateTest, OutputPathIsStoredWholeOrRefused) {
  TransferState state;
  const std::string longest(kOutputPathCapacity - 1, 'a');
  ASSERT_TRUE(state.SetOutputPath(longest));
  EXPECT_EQ(state.OutputPath(), longest);

  const std::string japanese = "/home/u/\xe9\x85\xb8\xe7\xb4\xa0.csv";
  ASSERT_TRUE(state.SetOutputPath(japanese));
  EXPECT_EQ(state.OutputPath(), japanese);

  const Status tooLong = state.SetOutputPath(std::string(kOutputPathCapacity, 'b'));
  EXPECT_FALSE(tooLong);
  EXPECT_NE(tooLong.message().find("2047"), std::string::npos) << tooLong.message();
  EXPECT_EQ(state.OutputPath(), japanese) << "a refused path leaves the old one";

  // The explicit length 3 keeps the embedded NUL in the view; without it the view would be just
  // "a".
  EXPECT_FALSE(state.SetOutputPath(std::string_view("a\0b", 3)));
}

TEST(TransferStateTest, StatusTextIsNeverTorn) {
  StatusText text;
  // Equal lengths mean a mix of both texts shows only in the contents.
  const std::string a(600, 'a');
  const std::string b(600, 'b');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      text.Set(a);
      text.Set(b);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const std::string seen = text.Get();
    // Empty counts as whole, since the first Get can run before the writer's first Set.
    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace dovra
