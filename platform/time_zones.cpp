#include "platform/time_zones.h"

#include <cctz/time_zone.h>

#include <chrono>

namespace pc {

struct TimeZone::Impl {
  std::string name;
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

std::optional<TimeZone> TimeZone::Load(const std::string& name, std::string& error) {
  if (!PlainZoneName(name)) {
    error = "\"" + name + "\" is not a zone name such as Europe/Berlin";
    return std::nullopt;
  }
  cctz::time_zone zone;
  // CCTZ takes an unknown name for UTC but says so; "UTC" itself always loads.
  if (!cctz::load_time_zone(name, &zone)) {
    error = "zone \"" + name + "\" is not in the host's time-zone data";
    return std::nullopt;
  }
  return TimeZone(std::make_shared<const Impl>(Impl{name, zone}));
}

const std::string& TimeZone::name() const { return impl_->name; }

int32_t TimeZone::OffsetAt(int64_t seconds_since_1970) const {
  return impl_->zone.lookup(ToTimePoint(seconds_since_1970)).offset;
}

std::optional<int64_t> TimeZone::NextChangeAfter(int64_t seconds_since_1970) const {
  cctz::time_zone::civil_transition change;
  Seconds at = ToTimePoint(seconds_since_1970);
  // A transition that changes only the abbreviation or the summer-time flag is passed over.
  const int32_t before = OffsetAt(seconds_since_1970);
  for (int guard = 0; guard < 64 && impl_->zone.next_transition(at, &change); ++guard) {
    at = impl_->zone.lookup(change.to).trans;
    const int64_t when = at.time_since_epoch().count();
    if (OffsetAt(when) != before) return when;
  }
  return std::nullopt;
}

}  // namespace pc
