// SPDX-License-Identifier: MIT
// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "dovra/result.h"

namespace dovra::test {

// A new, empty folder in testing::TempDir() whose name is `stem` and a unique ending, made by
// this call (mkdtemp, or its like on Windows): never one that was there before, so a leftover of
// an earlier run is neither met nor removed. `stem` holds letters, digits, '_' and '-' only.
Result<std::filesystem::path> MakeFreshDir(const std::string& stem);

class ScratchDir {
 public:
  // Named after the running test, so that a folder left behind says whose it was.
  explicit ScratchDir(const std::string& prefix) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    auto made = MakeFreshDir(prefix + "_" + Readable(info ? info->name() : "x"));
    // GoogleTest reports an exception from a test (or its fixture) as that test's failure.
    if (!made) throw std::runtime_error(made.message());
    path_ = std::move(*made);
    // Open to others as a folder from mkdir is (mkdtemp's is its owner's alone): some cases run
    // the program as an ordinary user on files in it.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
  }
  ~ScratchDir() {
    // A test may have taken the folder's own rights away to see a write refused.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
  }

 private:
  // A test's name as a folder name: a parameterised case's "/" and any other sign become "_",
  // and a long name is cut.
  static std::string Readable(std::string name) {
    constexpr std::size_t kLongest = 80;
    if (name.size() > kLongest) name.resize(kLongest);
    for (char& c : name) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!plain) c = '_';
    }
    return name;
  }

  std::filesystem::path path_;
};

}  // namespace dovra::test
