// SPDX-License-Identifier: MIT
// A fresh folder for each output-file case, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dovra/replacing_file.h"
#include "scratch_dir.h"

namespace dovra::test {

class OutputFileTest : public testing::Test {
 protected:
  std::size_t EntriesInDir() const { return scratch_.Entries(); }
  static void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The message with which `target` is refused; fails the test when it is accepted.
  static std::string Refusal(const std::filesystem::path& target) {
    auto file = ReplacingFile::Create(target);
    EXPECT_FALSE(file) << target << " was accepted";
    return file ? std::string() : file.message();
  }

  ScratchDir scratch_{"dovra_out"};
  std::filesystem::path dir_ = scratch_.Path();
};

}  // namespace dovra::test
