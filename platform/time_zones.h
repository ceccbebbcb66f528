#pragma once
// The host's time-zone data (the zoneinfo files of the tzdata package), read through the CCTZ
// library: a zone by its name, and its offset from UTC at any instant. Loaded zones are
// immutable, so the lookups are safe from any thread, the timer tick's included, and they never
// touch a file after the load.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace pc {

class TimeZone {
 public:
  // A zone of the time-zone data by its name ("Europe/Berlin", "Asia/Kolkata", "UTC"). A failure
  // says why for a name the data does not hold or a name that is not a plain zone name (a path,
  // a name with "..", a POSIX rule string).
  static Result<TimeZone> Load(const std::string& name);

  // The zone's offset from UTC at `seconds_since_1970` (UTC), in seconds east: wall time is
  // the instant plus this.
  int32_t OffsetAt(int64_t seconds_since_1970) const;

  struct Impl;

 private:
  explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace pc
