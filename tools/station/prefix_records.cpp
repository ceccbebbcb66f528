/*
 * Turns the entities of a parsed country file into prefix records, counting the aliases that give
 * none. The aliases of all entities go first, in file order, then the primary prefixes; one set of
 * taken prefixes spans both passes, so the first to claim a prefix keeps it. The records are
 * sorted at the end.
 */
#include "tools/station/prefix_records.h"

#include <algorithm>
#include <unordered_set>

#include "tools/station/country_names.h"
#include "tools/station/position_locator.h"
#include "tools/station/text_cp437.h"

namespace station {
namespace {

bool IsCallPrefix(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

PrefixRecordSet PrefixRecordsOf(const CtyFile& file) {
  PrefixRecordSet set;
  set.entities = file.entities.size();
  std::vector<std::string> names;
  for (const auto& e : file.entities) names.push_back(e.name);
  const std::vector<std::string> countries = CountryTexts(names);

  std::unordered_set<std::string> taken;
  const auto add = [&](size_t entity, const std::string& prefix, const CtyOverrides& own) {
    const CtyEntity& e = file.entities[entity];
    // Latitude and longitude are replaced together, and longitude stays positive west as
    // LocatorOfPosition expects: 51.00, -10.00 gives JO51AA.
    const CtyPosition where = own.position.value_or(e.position);
    PrefixRecord rec;
    rec.Prefix = prefix;
    rec.Country = countries[entity];
    rec.ShortText = own.continent.value_or(e.continent);
    rec.LongText = ToCp437(e.name, prefix_layout::kLongText.max);
    rec.Locator = LocatorOfPosition(where.latitude_deg, where.longitude_deg);
    set.records.push_back(std::move(rec));
  };
  for (size_t i = 0; i < file.entities.size(); ++i) {
    for (const CtyAlias& a : file.entities[i].aliases) {
      if (a.whole_call) {
        ++set.whole_calls;
      } else if (a.text.size() > prefix_layout::kPrefix.max) {
        // Tested before the set is touched, so a prefix that is too long is counted here even when
        // it comes twice.
        ++set.too_long;
      } else if (!taken.insert(a.text).second) {
        ++set.repeated;
      } else {
        add(i, a.text, a.overrides);
      }
    }
  }
  // Primary prefixes last, so that an alias of another entity keeps its prefix.
  for (size_t i = 0; i < file.entities.size(); ++i) {
    const std::string primary = AsciiUpper(file.entities[i].primary_prefix);
    // The insert comes last, so only a usable primary prefix is entered; one already taken is
    // passed over without counting as repeated.
    if (IsCallPrefix(primary) && primary.size() <= prefix_layout::kPrefix.max &&
        taken.insert(primary).second) {
      add(i, primary, CtyOverrides{});
    }
  }
  // No prefix occurs twice, so comparing Prefix alone settles the order.
  std::sort(set.records.begin(), set.records.end(),
            [](const PrefixRecord& a, const PrefixRecord& b) { return a.Prefix < b.Prefix; });
  return set;
}

}  // namespace station
