// SPDX-License-Identifier: MIT
// The program's own way of reporting a failure: a Result holds a value or an Error, a code that
// code may act on and a text ready to show the user (what failed, on which file, and why). Driver
// statuses (FT_STATUS) and the 1/0 results of the binding stay at their own boundaries and never
// pass through this type.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace dovra {

// What kind of failure an Error is, for code that treats kinds differently (an exit status, a
// retry); the message says the rest, to the user.
enum class ErrorCode {
  kFailed,       // any other failure
  kCannotRead,   // a file or stream could not be opened or read
  kCannotWrite,  // a file was not written ("Cannot write FILE: reason"); the old one is as it was
  kBadInput,     // what was read is not what it should be (a memory image's size, a CSV, a date)
  kOutcomeUnknown,  // a change was sent, but the connection was lost before it was known kept
};

struct Error {
  std::string message;  // complete sentence for the user, e.g. "Cannot write /tmp/a.csv: ..."
  ErrorCode code = ErrorCode::kFailed;
};

// An errno value as the C library's own short text ("No such file or directory"): the one way an
// errno value becomes a reason in a message.
std::string ErrnoText(int err);
// "what: <system text>" for the given errno value.
Error ErrnoError(const std::string& what, int err, ErrorCode code = ErrorCode::kFailed);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design, as std::expected
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& message() const { return error().message; }
  ErrorCode code() const { return error().code; }

 private:
  std::variant<T, Error> v_;
};

// A Result that carries no value: success, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }
  const std::string& message() const { return error_.message; }
  ErrorCode code() const { return error_.code; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace dovra
