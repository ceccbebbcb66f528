#pragma once
// Matchers for pc::Status and pc::Result: EXPECT_THAT(pc::ReplaceFile(...), IsOk()) shows the
// failure's message when there is one; FailsWith(HasSubstr("out.png")) looks into the message
// of a failure; ValueOf(result) is the value a test goes on with.
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <utility>

#include "platform/status.h"

namespace pc {

inline void PrintTo(const Status& status, std::ostream* os) {
  if (status.ok()) {
    *os << "ok";
  } else {
    *os << "failure " << status.code() << " \"" << status.message() << "\"";
  }
}

template <typename T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  PrintTo(result.status(), os);
}

}  // namespace pc

namespace zimtest {

inline const pc::Status& StatusOf(const pc::Status& status) { return status; }
template <typename T>
const pc::Status& StatusOf(const pc::Result<T>& result) {
  return result.status();
}

MATCHER(IsOk, negation ? "is a failure" : "is ok") { return StatusOf(arg).ok(); }

MATCHER_P(FailsWith, message,
          "is a failure whose message " + testing::DescribeMatcher<std::string>(message)) {
  const pc::Status& status = StatusOf(arg);
  return !status.ok() && testing::ExplainMatchResult(message, status.message(), result_listener);
}

// The value of a result the test needs: a failure is reported, and the test goes on with T{}.
template <typename T>
T ValueOf(pc::Result<T> result) {
  EXPECT_THAT(result, IsOk());
  return result.ok() ? std::move(result).value() : T{};
}

}  // namespace zimtest
