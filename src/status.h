// Status and Result<T>: errors as values. An operation that fails returns a
// Status carrying the message for the user; callers pass it back unchanged and
// only main() prints it.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace quorvel {

// The outcome of an operation: success, or a failure with a message.
class [[nodiscard]] Status {
 public:
  Status() = default;  // Success.

  static Status failure(std::string message) {
    Status status;
    status.failed_ = true;
    status.message_ = std::move(message);
    return status;
  }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

// A value, or the failure that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status failure) : status_(std::move(failure)) {}

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // Only on success.
  const T& value() const {
    assert(value_.has_value());
    return *value_;
  }
  T& value() {
    assert(value_.has_value());
    return *value_;
  }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace quorvel
