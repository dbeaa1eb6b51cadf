// Status and Result<T>: errors as values. An operation that fails returns a
// Status carrying the message for the user; callers pass it back unchanged and
// only main() prints it.
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorvel {

// The message of a failure for want of memory, on whatever thread.
inline constexpr char kOutOfMemory[] = "out of memory";

// The outcome of an operation: success, or a failure with a message.
// Success is one null pointer: it costs nothing to make, pass or drop.
class [[nodiscard]] Status {
 public:
  Status() = default;  // Success.
  Status(const Status& other)
      : message_(other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr) {}
  Status(Status&&) noexcept = default;
  Status& operator=(const Status& other) {
    if (this != &other) {
      message_ = other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr;
    }
    return *this;
  }
  Status& operator=(Status&&) noexcept = default;

  static Status failure(std::string message) {
    Status status;
    status.message_ = std::make_unique<std::string>(std::move(message));
    return status;
  }

  bool ok() const { return message_ == nullptr; }
  // Empty for success.
  const std::string& message() const {
    static const std::string kNone;
    return message_ ? *message_ : kNone;
  }

 private:
  std::unique_ptr<std::string> message_;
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
