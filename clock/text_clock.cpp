/*
 * Keeps two tables of display-only fields and turns them into screen text on demand.
 * BuildClockFields fills both; until it has run, their counts are 0 and DrawClockFields writes
 * nothing. A field holds a pointer to its counter, not a copy, so each draw loads the current
 * value through ClockFieldText and the tables need no update as time passes.
 */
#include "clock/text_clock.h"

#include "clock/zone_counters.h"
#include "platform/console.h"
#include "platform/dates.h"

const std::array<const char*, 7> WeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};

ClockFieldSet FullClockFields;
ClockFieldSet CompactClockFields;

namespace {

// The machine offers no country setting, so the pictures stay empty and the fields fall back to
// the defaults, as when DOS cannot report the country.
std::string CountryDatePicture() { return ""; }
std::string CountryTimePicture() { return ""; }

void AddField(ClockFieldSet& set, int row, int column, ClockFieldKind kind,
              const std::string& picture, const std::atomic<int32_t>* value,
              const FieldColours& colours) {
  // A field beyond the table's three places is dropped without a report; both sets built below
  // fill it exactly.
  if (set.count >= static_cast<int>(set.fields.size())) return;
  ClockField& f = set.fields[set.count++];
  f.row = row;
  f.column = column;
  f.kind = kind;
  f.picture = picture;
  f.value = value;
  f.colours = colours;
  f.help = 1;
}

}  // namespace

void BuildClockFields() {
  const std::string date_picture = CountryDatePicture();
  const std::string time_picture = CountryTimePicture();

  // Starting from an empty set puts the count back to 0; otherwise a second call would find the
  // table full and change nothing.
  FullClockFields = ClockFieldSet{};
  FieldColours full{15, 14, 15, 1};
  AddField(FullClockFields, 3, 64, ClockFieldKind::Date, date_picture, &DayNumber, full);
  AddField(FullClockFields, 5, 53, ClockFieldKind::Time, time_picture, &SecondsA, full);
  AddField(FullClockFields, 5, 64, ClockFieldKind::Time, time_picture, &SecondsB, full);

  // These fields share row 3, ten columns apart, so the eight-character default pictures leave two
  // columns between them.
  CompactClockFields = ClockFieldSet{};
  FieldColours date_colours{31, 31, 31, 25};
  AddField(CompactClockFields, 3, 48, ClockFieldKind::Date, date_picture, &DayNumber, date_colours);
  FieldColours time_colours{79, 79, 79, 55};
  AddField(CompactClockFields, 3, 58, ClockFieldKind::Time, time_picture, &SecondsA, time_colours);
  AddField(CompactClockFields, 3, 68, ClockFieldKind::Time, time_picture, &SecondsB, time_colours);
}

std::string ClockFieldText(const ClockField& field) {
  // A field bound to no counter formats 0.
  int32_t v = field.value ? field.value->load() : 0;
  if (field.kind == ClockFieldKind::Date)
    return pc::FormatDate(v, field.picture.empty() ? kDefaultDatePicture : field.picture);
  return pc::FormatTime(v, field.picture.empty() ? kDefaultTimePicture : field.picture);
}

void DrawClockFields(const ClockFieldSet& set) {
  // Texts of at most ten characters stay in the string's inline buffer: no allocation here.
  for (int i = 0; i < set.count; ++i) {
    const ClockField& f = set.fields[i];
    // Of the four colours only this one is used, such as 14 throughout the full set.
    WriteAt(ClockFieldText(f), f.row, f.column, f.colours.field);
  }
}
