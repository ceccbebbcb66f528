// zimtool zones: writes ZIMTIME.DAT for two zones named the way the host names them.
//
//   zones set --a ZONE --b ZONE [--pc-clock local|utc] [--date YYYY-MM-DD]
//
// ZONE is "local" (the host's own zone), "UTC", or a name of the host's time-zone data such as
// Europe/Berlin. The file names both zones (ZONE-A=, ZONE-B=), which the clock follows while it
// runs, summer time included; "local" is written as the name of the host's zone. After the names
// come A= and B= in whole hours, for clocks that read only those: A= shifts the emulated PC's
// clock to zone A, B= shifts zone A to zone B, and those clocks read a ZONE- line as an offset of
// 0, which the later A= and B= lines then override. The PC clock shows the host's local time
// unless the clock is started with ZIM_PC_CLOCK=utc; --pc-clock says which of the two A= is for
// (local by default). The offsets are those of today (or of --date), worked out with the C
// library's time-zone functions from the host's time-zone data; the command names each zone's
// offset and the dates within the next year on which a zone changes to or from summer time. A
// host zone without a name in the data (a rule in TZ) can only be written as an offset; the
// command then says, for each change, whether that offset stays right. The file is replaced
// whole: written under a fresh name in the same folder, then renamed over the old one.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zimtool/command.h"
#include "tools/zimtool/zone_file.h"

namespace zimtool {
namespace {

namespace fs = std::filesystem;

constexpr int kSecondsPerHour = 3600;
constexpr time_t kSecondsPerDay = 86400;
constexpr const char* kZoneFile = "ZIMTIME.DAT";

const char* const kUsage = "zones set --a ZONE --b ZONE [--pc-clock local|utc] [--date YYYY-MM-DD]";

// The folder of the host's time-zone data.
fs::path ZoneInfoFolder() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path("/usr/share/zoneinfo");
}

struct Zone {
  std::string name;  // as the user gave it
  std::string tz;    // the TZ value that selects it; empty for the host's own zone
  bool local = false;
  std::string data_name;  // its name in the time-zone data, for the ZONE- line; empty: none known
};

// "local", "UTC" or a zone of the time-zone data; the C library would take an unknown name for
// UTC without a word, so the name must be a file of the data.
pc::Result<Zone> ParseZone(const std::string& name) {
  if (name == "local") return Zone{name, "", true, ""};
  if (name == "UTC" || name == "utc") return Zone{"UTC", "UTC0", false, "UTC"};
  const bool plain = !name.empty() && name[0] != '/' && name[0] != ':' &&
                     name.find("..") == std::string::npos &&
                     name.find_first_of(" ,<>") == std::string::npos;
  std::error_code ec;
  if (!plain || !fs::is_regular_file(ZoneInfoFolder() / name, ec)) {
    return pc::Failure("unknown zone \"" + name + "\": not in the host's time-zone data (" +
                       ZoneInfoFolder().string() +
                       "); give local, UTC or a name like Europe/Berlin");
  }
  return Zone{name, ":" + name, false, name};
}

// Puts TZ back as it was when the command started, whatever was selected in between.
class ZoneSelection {
 public:
  ZoneSelection() {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) original_ = tz;
  }
  ~ZoneSelection() { Select(Zone{"local", "", true, ""}); }
  ZoneSelection(const ZoneSelection&) = delete;
  ZoneSelection& operator=(const ZoneSelection&) = delete;

  void Select(const Zone& zone) {
    if (zone.local) {
      if (had_tz_) {
        setenv("TZ", original_.c_str(), 1);
      } else {
        unsetenv("TZ");
      }
    } else {
      setenv("TZ", zone.tz.c_str(), 1);
    }
    tzset();
  }

  // The selected zone's offset from UTC at `when`, in seconds (east positive).
  static long OffsetAt(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
  }

  // The selected zone's calendar date at `when`.
  static std::string DateAt(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
  }

 private:
  bool had_tz_ = false;
  std::string original_;
};

long OffsetOf(ZoneSelection& selection, const Zone& zone, time_t when) {
  selection.Select(zone);
  return ZoneSelection::OffsetAt(when);
}

// The host's own zone as a name of the time-zone data, when it is one; empty otherwise (a POSIX
// rule in TZ, an /etc/localtime that is a copy rather than a link).
std::string LocalZoneDataName(const std::string& local_name) {
  const pc::Result<Zone> zone = ParseZone(local_name);
  return zone.ok() ? zone->data_name : std::string();
}

// Whole hours, halves away from zero.
int RoundToHours(long seconds) {
  return seconds >= 0 ? static_cast<int>((seconds + kSecondsPerHour / 2) / kSecondsPerHour)
                      : -static_cast<int>((-seconds + kSecondsPerHour / 2) / kSecondsPerHour);
}

// "UTC+05:30".
std::string UtcOffset(long seconds) {
  const long magnitude = seconds < 0 ? -seconds : seconds;
  char text[48];
  std::snprintf(text, sizeof text, "UTC%c%02ld:%02ld", seconds < 0 ? '-' : '+',
                magnitude / kSecondsPerHour, magnitude % kSecondsPerHour / 60);
  return text;
}

struct Offsets {
  long pc = 0, a = 0, b = 0;  // seconds east of UTC: the PC clock, zone A, zone B
  int hours_a = 0, hours_b = 0;
  bool operator==(const Offsets&) const = default;
};

// The file's two numbers at `when`, for clocks that read only A= and B= (whole hours). B is
// rounded from zone B against zone A as such a clock shows it, so neither dial is more than half
// an hour off; B's date is not shown, so B is brought into -12..12 (A is not: zone A's date
// follows from it).
Offsets OffsetsAt(ZoneSelection& selection, const Zone& a, const Zone& b, bool pc_local,
                  time_t when) {
  static const Zone kLocal{"local", "", true, ""};
  Offsets o;
  o.pc = pc_local ? OffsetOf(selection, kLocal, when) : 0;
  o.a = OffsetOf(selection, a, when);
  o.b = OffsetOf(selection, b, when);
  o.hours_a = RoundToHours(o.a - o.pc);
  o.hours_b = RoundToHours(o.b - o.pc - static_cast<long>(o.hours_a) * kSecondsPerHour);
  while (o.hours_b > 12) o.hours_b -= 24;
  while (o.hours_b < -12) o.hours_b += 24;
  return o;
}

// The instants within [from, to) at which the zone's offset changes, each to the second.
std::vector<time_t> Transitions(ZoneSelection& selection, const Zone& zone, time_t from,
                                time_t to) {
  selection.Select(zone);
  std::vector<time_t> found;
  long before = ZoneSelection::OffsetAt(from);
  for (time_t t = from + kSecondsPerHour; t < to + kSecondsPerHour; t += kSecondsPerHour) {
    const long now = ZoneSelection::OffsetAt(t);
    if (now == before) continue;
    time_t low = t - kSecondsPerHour, high = t;  // offset(low) == before, offset(high) != before
    while (high - low > 1) {
      const time_t mid = low + (high - low) / 2;
      (ZoneSelection::OffsetAt(mid) == before ? low : high) = mid;
    }
    if (high < to) found.push_back(high);
    before = now;
  }
  return found;
}

// Writes the file under a fresh name beside it, then renames it over the old one, so that a
// reader sees the old file or the new one and never a part.
pc::Status WriteZoneFile(const std::string& text) {
  const fs::path target = fs::absolute(kZoneFile);
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path temp = target.parent_path() / (std::string(kZoneFile) + "." +
                                                  std::to_string(random() % 1000000) + ".new");
    std::FILE* out = std::fopen(temp.c_str(), "wbx");  // x: only a file that did not exist
    if (out == nullptr) {
      if (errno == EEXIST) continue;
      return pc::Failure("cannot create " + temp.string() + ": " + std::strerror(errno));
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool closed = std::fclose(out) == 0;
    std::error_code ec;
    if (written && closed) fs::rename(temp, target, ec);
    if (!written || !closed || ec) {
      const pc::Status failed = pc::Failure("cannot write " + target.string() +
                                            (ec ? ": " + ec.message() : std::string()));
      fs::remove(temp, ec);
      return failed;
    }
    return pc::Status();
  }
  return pc::Failure("cannot find a free temporary name beside " + target.string());
}

std::optional<time_t> ParseDate(const std::string& text) {
  int year = 0, month = 0, day = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &rest) != 3)
    return std::nullopt;
  if (year < 1970 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  struct tm noon {};
  noon.tm_year = year - 1900;
  noon.tm_mon = month - 1;
  noon.tm_mday = day;
  noon.tm_hour = 12;
  const time_t when = timegm(&noon);
  struct tm check {};
  gmtime_r(&when, &check);
  if (check.tm_mday != day) return std::nullopt;  // 31 April and the like
  return when;
}

// The host's own zone by name where it has one: TZ, else the zone /etc/localtime links to.
std::string LocalZoneName() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && *tz != '\0') return *tz == ':' ? tz + 1 : tz;
  std::error_code ec;
  const std::string link = fs::read_symlink("/etc/localtime", ec).string();
  const size_t at = link.find("zoneinfo/");
  return !ec && at != std::string::npos ? link.substr(at + 9) : "the host's zone";
}

std::string Describe(const Zone& zone, const std::string& local_name) {
  return zone.local ? "local (" + local_name + ")" : zone.name;
}

}  // namespace

pc::Result<ZoneFilePlan> PlanZoneFile(const std::string& a_name, const std::string& b_name,
                                      bool pc_local, time_t when) {
  const pc::Result<Zone> a = ParseZone(a_name);
  if (!a.ok()) return pc::Failure("--a: " + a.status().message());
  const pc::Result<Zone> b = ParseZone(b_name);
  if (!b.ok()) return pc::Failure("--b: " + b.status().message());
  const std::string local_name = LocalZoneName();  // before any zone is selected
  const std::string local_data_name = LocalZoneDataName(local_name);
  const auto data_name = [&](const Zone& zone) {
    return zone.local ? local_data_name : zone.data_name;
  };

  ZoneSelection selection;
  const Offsets today = OffsetsAt(selection, *a, *b, pc_local, when);
  // The names first: a clock that reads only A= and B= takes these lines for offsets of 0, and
  // the A= and B= lines after them set its offsets in the end.
  std::string text;
  if (!data_name(*a).empty()) text += "ZONE-A=" + data_name(*a) + "\r\n";
  if (!data_name(*b).empty()) text += "ZONE-B=" + data_name(*b) + "\r\n";
  text += "A=" + std::to_string(today.hours_a) + "\r\nB=" + std::to_string(today.hours_b) + "\r\n";

  std::ostringstream out;
  out << "PC clock: "
      << (pc_local ? "local time (" + local_name + ", " + UtcOffset(today.pc) + ")"
                   : std::string("UTC"))
      << (pc_local ? ", as the clock starts by default"
                   : ", for a clock started with ZIM_PC_CLOCK=utc")
      << "\n";
  out << "zone A: " << Describe(*a, local_name) << ", " << UtcOffset(today.a) << "\n";
  out << "zone B: " << Describe(*b, local_name) << ", " << UtcOffset(today.b) << "\n";

  // A zone without a name in the data (the host's zone given as a rule in TZ) can only be an
  // offset: zone A's from the PC clock, zone B's from zone A.
  std::vector<const Zone*> unnamed;
  for (const Zone* zone : {&*a, &*b}) {
    if (!data_name(*zone).empty()) continue;
    unnamed.push_back(zone);
    out << "note: the host's zone has no name in the time-zone data, so zone "
        << (zone == &*a ? "A is written as an offset only, A=" + std::to_string(today.hours_a) +
                              " from the PC clock"
                        : "B is written as an offset only, B=" + std::to_string(today.hours_b) +
                              " from zone A")
        << "\n";
  }

  // Changes to or from summer time of a zone shown within the next year. A named zone is
  // followed at that moment. A zone written as an offset keeps it: it follows a change of what
  // it is counted from (the PC clock, or zone A), and stands an hour off where that and the zone
  // itself change differently.
  std::vector<std::pair<time_t, const Zone*>> changes;
  std::vector<const Zone*> involved = {&*a};
  if (b->name != a->name) involved.push_back(&*b);
  for (const Zone* zone : involved) {
    for (const time_t t : Transitions(selection, *zone, when, when + 366 * kSecondsPerDay)) {
      changes.emplace_back(t, zone);
    }
  }
  std::sort(changes.begin(), changes.end());
  Offsets current = today;
  int reported = 0;
  for (const auto& [t, zone] : changes) {
    const Offsets next = OffsetsAt(selection, *a, *b, pc_local, t);
    selection.Select(*zone);
    const std::string day = ZoneSelection::DateAt(t);
    const long from = ZoneSelection::OffsetAt(t - 1), to = ZoneSelection::OffsetAt(t);
    std::string effect = data_name(*zone).empty() ? "" : ": the clock follows at that moment";
    for (const Zone* offset_zone : unnamed) {
      const bool is_a = offset_zone == &*a;
      const std::string name = is_a ? "zone A" : "zone B";
      const std::string written =
          (is_a ? "A=" : "B=") + std::to_string(is_a ? today.hours_a : today.hours_b);
      const int right = is_a ? next.hours_a : next.hours_b;
      const bool was_right =
          (is_a ? current.hours_a : current.hours_b) == (is_a ? today.hours_a : today.hours_b);
      const int off = (is_a ? today.hours_a : today.hours_b) - right;
      std::string clause;
      if (off != 0) {
        clause = name + " keeps " + written + " and is then " +
                 std::to_string(off < 0 ? -off : off) + " h " + (off > 0 ? "ahead" : "behind") +
                 " (" + (is_a ? "A=" : "B=") + std::to_string(right) +
                 " would be right); run zimtool zones set again then";
      } else if (!was_right) {
        clause = name + " is right again with " + written;
      } else if (offset_zone->name == zone->name) {
        clause =
            name + " follows with " + (is_a ? "the PC clock" : "zone A") + " (" + written + ")";
      }
      if (!clause.empty()) effect += (effect.empty() ? ": " : "; ") + clause;
    }
    out << "note: on " << day << " " << Describe(*zone, local_name) << " changes from "
        << UtcOffset(from) << " to " << UtcOffset(to) << effect << "\n";
    current = next;
    if (++reported == 4) break;
  }
  out << "The clock follows the named zones while it runs, summer time included, each to the "
         "minute; A= and B= hold today's offsets in whole hours for clocks that read only those"
      << (unnamed.empty() ? "" : "; a zone without a name keeps its A= or B= offset") << ".\n";
  return ZoneFilePlan{text, out.str()};
}

namespace {

int Set(const Args& args) {
  std::string a_name, b_name, pc_clock = "local", date;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string* value = nullptr;
    if (args[i] == "--a") value = &a_name;
    if (args[i] == "--b") value = &b_name;
    if (args[i] == "--pc-clock") value = &pc_clock;
    if (args[i] == "--date") value = &date;
    if (value == nullptr || i + 1 >= args.size())
      return UsageError(std::string("usage: ") + kUsage);
    *value = args[++i];
  }
  if (a_name.empty() || b_name.empty()) return UsageError(std::string("usage: ") + kUsage);
  if (pc_clock != "local" && pc_clock != "utc") {
    return UsageError("zones set: --pc-clock is local or utc, not \"" + pc_clock + "\"");
  }
  time_t when = std::time(nullptr);
  if (!date.empty()) {
    const std::optional<time_t> parsed = ParseDate(date);
    if (!parsed) return UsageError("zones set: --date \"" + date + "\" is not a date YYYY-MM-DD");
    when = *parsed;
  }
  const pc::Result<ZoneFilePlan> plan = PlanZoneFile(a_name, b_name, pc_clock == "local", when);
  if (!plan.ok()) return UsageError("zones set: " + plan.status().message());
  if (const pc::Status written = WriteZoneFile(plan->text); !written.ok()) {
    std::cerr << "zimtool: zones set: " << written.message() << "\n";
    return 1;
  }
  std::string lines = plan->text;  // "ZONE-A=UTC\r\nA=1\r\nB=-1\r\n" shown as "ZONE-A=UTC A=1 B=-1"
  for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.replace(at, 2, " ");
  if (!lines.empty()) lines.pop_back();
  std::cout << "wrote " << fs::absolute(kZoneFile).string() << ": " << lines << "\n"
            << plan->report;
  return 0;
}

int Zones(const Args& args) {
  if (args.empty() || args[0] != "set") return UsageError(std::string("usage: ") + kUsage);
  return Set(Args(args.begin() + 1, args.end()));
}

const CommandRegistration kZones({"zones", kUsage, Zones});

}  // namespace
}  // namespace zimtool
