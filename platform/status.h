#pragma once
// Errors as values, for every library beside the store engine (which keeps `StoreOk` and
// `StoreError`, as the system always did).
//
// A call that can fail returns a `pc::Status`: ok, or a failure with a code and a message for
// the user that names what went wrong (the file, the value, the cause). A call that makes
// something returns a `pc::Result<T>`: the thing, or the failure that kept it from being made.
// Both are [[nodiscard]]: a failure cannot be dropped by forgetting to look.
//
// Warnings and notes are not failures: a library hands them, a line each, to the
// `pc::Diagnostics` sink its caller gives it. shell/ and tools/ decide where they go (standard
// error, a test's list); a library never prints.
#include <cassert>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pc {

class [[nodiscard]] Status {
 public:
  // The code of a failure that has none of its own. Failures that come from the store carry
  // the engine's or the writer's status code (9900 and above), so a caller can still tell, say,
  // a file another program holds.
  static constexpr int kFailed = 1;

  Status() = default;  // ok

  static Status Failure(std::string message, int code = kFailed) {
    return Status(code == 0 ? kFailed : code, std::move(message));
  }

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }  // 0 when ok
  const std::string& message() const { return message_; }

 private:
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}

  int code_ = 0;
  std::string message_;
};

inline Status Failure(std::string message, int code = Status::kFailed) {
  return Status::Failure(std::move(message), code);
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}           // NOLINT: a value converts, as a return
  Result(Status failure) : status_(std::move(failure)) {  // NOLINT: so does a failure
    assert(!status_.ok() && "a Result without a value needs a failure");
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }  // ok when there is a value

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

// Where a library's warnings and notes go: one line each, without a newline. An empty sink
// drops them.
using Diagnostics = std::function<void(const std::string& line)>;

inline void Tell(const Diagnostics& sink, const std::string& line) {
  if (sink) sink(line);
}

// A sink that keeps the lines, for a caller that tells them later (after its own output) and
// for tests.
inline Diagnostics CollectInto(std::vector<std::string>& lines) {
  return [&lines](const std::string& line) { lines.push_back(line); };
}

}  // namespace pc
