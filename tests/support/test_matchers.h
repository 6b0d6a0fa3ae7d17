// SPDX-License-Identifier: MIT
// Matchers for the program's own result type, so that a failed check says the Error's message:
// ASSERT_THAT(written, IsOk()) in place of ASSERT_TRUE(written) << written.message().
#pragma once

#include <gmock/gmock.h>

#include <ostream>

#include "dovra/result.h"

namespace dovra {

// How GoogleTest shows a Result in a failure: whether it is ok, not its bytes (the matcher adds
// the message).
template <typename T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  *os << (result.ok() ? "ok" : "not ok");
}

namespace test {

// A Result or Status that holds no Error; when it holds one, the check shows its message.
MATCHER(IsOk, negation ? "holds an error" : "is ok") {
  if (arg.ok()) return true;
  *result_listener << "whose error says \"" << arg.message() << "\"";
  return false;
}

}  // namespace test
}  // namespace dovra
