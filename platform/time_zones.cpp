#include "platform/time_zones.h"

#include <cctz/time_zone.h>

#include <chrono>

namespace pc {

struct TimeZone::Impl {
  cctz::time_zone zone;
};

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

Seconds ToTimePoint(int64_t seconds_since_1970) {
  return Seconds(cctz::seconds(seconds_since_1970));
}

// A name of the data's own form: letters, digits and "/_-+", parts that do not begin with a dot.
bool PlainZoneName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/') return false;
  char previous = '/';
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '_' || c == '-' || c == '+' || c == '.';
    if (!ok || (c == '.' && previous == '/') || (c == '/' && previous == '/')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

Result<TimeZone> TimeZone::Load(const std::string& name) {
  if (!PlainZoneName(name)) {
    return Failure("\"" + name + "\" is not a zone name such as Europe/Berlin");
  }
  cctz::time_zone zone;
  // CCTZ takes an unknown name for UTC but says so; "UTC" itself always loads.
  if (!cctz::load_time_zone(name, &zone)) {
    return Failure("zone \"" + name + "\" is not in the host's time-zone data");
  }
  return TimeZone(std::make_shared<const Impl>(Impl{zone}));
}

int32_t TimeZone::OffsetAt(int64_t seconds_since_1970) const {
  return impl_->zone.lookup(ToTimePoint(seconds_since_1970)).offset;
}

}  // namespace pc
