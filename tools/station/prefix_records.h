#pragma once
// The prefix records of a country file: one per prefix alias that fits the 6-character Prefix
// field, and one for an entity's primary prefix where it is a call prefix (letters and digits)
// that no alias already gives (VK9N; not 3D2/c). A prefix given twice keeps its first entity.
//
//   Prefix     the alias (in capitals)
//   Country    the entity's Country text (country_names.h)
//   ShortText  the continent, the alias's own where it overrides the entity's
//   LongText   the entity's name, cut to 39 characters
//   Locator    the 6-character locator of the alias's position, its own or the entity's
#include <cstddef>
#include <vector>

#include "maps/station_records.h"
#include "tools/station/cty_file.h"

namespace station {

struct PrefixRecordSet {
  std::vector<PrefixRecord> records;  // in the order of index 1 (Prefix)
  size_t entities = 0;
  size_t whole_calls = 0;  // aliases that are whole calls, not prefixes: no records
  size_t too_long = 0;     // prefix aliases longer than the Prefix field
  size_t repeated = 0;     // prefixes an earlier alias already gave
};

PrefixRecordSet PrefixRecordsOf(const CtyFile& file);

}  // namespace station
