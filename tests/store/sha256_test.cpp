// SPDX-License-Identifier: MIT
// The store's SHA-256 (Nettle on Linux, CNG on Windows) against the published test vectors
// (FIPS 180-2 and NIST's examples), whole and given in two parts at every kind of cut.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sha256.h"
#include "test_matchers.h"

namespace dovra {

using test::IsOk;
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Hex(const std::vector<std::uint8_t>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

struct Vector {
  std::string input;
  const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, KnownVectorsWholeAndInTwoParts) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.input.substr(0, 40));
    Result<std::vector<std::uint8_t>> whole = sha256::Of(Bytes(v.input));
    ASSERT_THAT(whole, IsOk());
    EXPECT_EQ(Hex(*whole), v.digest);
    // A cut at the start, inside the first 64-byte block, at a block's end and at the end.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{64}, v.input.size()}) {
      if (cut > v.input.size()) continue;
      const std::string_view all(v.input);
      Result<std::vector<std::uint8_t>> parts =
          sha256::Of(Bytes(all.substr(0, cut)), Bytes(all.substr(cut)));
      ASSERT_THAT(parts, IsOk());
      EXPECT_EQ(Hex(*parts), v.digest) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace dovra
