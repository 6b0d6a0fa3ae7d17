// SPDX-License-Identifier: MIT
// Names parameterised test cases after the `name` field of their case.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace dovra::test {

struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& c) const {
    return std::string(c.param.name);
  }
};

}  // namespace dovra::test
