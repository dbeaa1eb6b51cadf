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

// The outcome of an operation: success, or a failure with a message (or
// stopped(), a signal to the caller).
// Success is one null pointer: it costs nothing to make, pass or drop.
class [[nodiscard]] Status {
 public:
  Status() = default;  // Success.
  Status(const Status& other) : message_(copyOf(other.message_)) {}
  Status(Status&&) noexcept = default;
  Status& operator=(const Status& other) {
    if (this != &other) message_ = copyOf(other.message_);
    return *this;
  }
  Status& operator=(Status&&) noexcept = default;

  static Status failure(std::string message) {
    Status status;
    status.message_.reset(new std::string(std::move(message)));
    return status;
  }

  // A failure that only ends an operation early, for its caller to take
  // another way: its message never reaches a user. Made, passed and
  // dropped without an allocation.
  static Status stopped() {
    Status status;
    status.message_.reset(stopMessage());
    return status;
  }

  bool ok() const { return message_ == nullptr; }
  // Whether this is stopped()'s failure.
  bool isStopped() const { return message_.get() == stopMessage(); }
  // Empty for success.
  const std::string& message() const {
    static const std::string kNone;
    return message_ ? *message_ : kNone;
  }

 private:
  // The one message of every stopped() failure, never deleted.
  static std::string* stopMessage() {
    static std::string message("stopped");
    return &message;
  }
  struct Deleter {
    void operator()(std::string* message) const {
      if (message != stopMessage()) delete message;
    }
  };
  using Message = std::unique_ptr<std::string, Deleter>;

  static Message copyOf(const Message& message) {
    if (message == nullptr || message.get() == stopMessage()) return Message(message.get());
    return Message(new std::string(*message));
  }

  Message message_;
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
