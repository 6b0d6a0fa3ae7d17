// SPDX-License-Identifier: MIT
// SHA-256 from Windows' own cryptography (CNG, bcrypt.dll): the hash object in our own buffer,
// fed in pieces that fit its ULONG lengths.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "sha256.h"

namespace dovra::sha256 {

namespace {

// An NTSTATUS is signed and carries its severity in the top bits: warnings and errors are
// negative, while zero and the positive codes count as success.
bool Failed(NTSTATUS status) {
  return status < 0;
}

Error HashError(const char* step, NTSTATUS status) {
  char code[16];
  // The cast shows the code as Windows documents it: -1073741816 becomes 0xc0000008. That is ten
  // characters and the terminator, which fit in 16.
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  return Error{std::string("the system's SHA-256 (CNG) failed at ") + step + " (status " + code +
               ")"};
}

class Algorithm {
 public:
  // A constructor has no result to return, so the status stays in status_ for Of to check before
  // it uses the handle.
  Algorithm() {
    status_ = BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  }
  ~Algorithm() {
    if (!Failed(status_)) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE handle_ = nullptr;
  NTSTATUS status_ = 0;
};

class Hash {
 public:
  // The destructor's body runs before the members go, so CNG lets go of the hash while object_,
  // the memory it works in, still exists.
  ~Hash() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
  }
  BCRYPT_HASH_HANDLE handle_ = nullptr;
  std::vector<UCHAR> object_;
};

NTSTATUS Feed(BCRYPT_HASH_HANDLE hash, std::span<const std::uint8_t> bytes) {
  // 5,000,000,000 bytes go in as 4,294,967,295 and then 705,032,705. An empty span makes no call
  // and counts as success.
  constexpr std::size_t kPiece = std::numeric_limits<ULONG>::max();
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kPiece);
    // CNG takes a non-const pointer but only reads the input.
    const NTSTATUS status =
        BCryptHashData(hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
    if (Failed(status)) return status;
    bytes = bytes.subspan(n);
  }
  return 0;
}

}  // namespace

Result<std::vector<std::uint8_t>> Of(std::span<const std::uint8_t> first,
                                     std::span<const std::uint8_t> second) {
  // The provider once for the process (thread-safe initialisation); hashes of their own.
  static const Algorithm algorithm;
  if (Failed(algorithm.status_)) return HashError("BCryptOpenAlgorithmProvider", algorithm.status_);
  DWORD objectBytes = 0, got = 0;
  NTSTATUS status =
      BCryptGetProperty(algorithm.handle_, BCRYPT_OBJECT_LENGTH,
                        reinterpret_cast<PUCHAR>(&objectBytes), sizeof objectBytes, &got, 0);
  if (Failed(status)) return HashError("BCryptGetProperty", status);
  Hash hash;
  // The provider says how much memory its hash object needs. The buffer must not be resized once
  // the hash is created, because CNG keeps working in it.
  hash.object_.resize(objectBytes);
  status = BCryptCreateHash(algorithm.handle_, &hash.handle_, hash.object_.data(), objectBytes,
                            nullptr, 0, 0);
  if (Failed(status)) {
    // Nothing was created, so the destructor must find no handle to destroy.
    hash.handle_ = nullptr;
    return HashError("BCryptCreateHash", status);
  }
  if (status = Feed(hash.handle_, first); Failed(status))
    return HashError("BCryptHashData", status);
  if (status = Feed(hash.handle_, second); Failed(status))
    return HashError("BCryptHashData", status);
  std::vector<std::uint8_t> digest(kDigestBytes);
  status = BCryptFinishHash(hash.handle_, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (Failed(status)) return HashError("BCryptFinishHash", status);
  return digest;
}

}  // namespace dovra::sha256
