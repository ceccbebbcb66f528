#pragma once
// Text-mode clock fields: the date and the two zone times as display-only fields on the text
// screen, drawn by the timer-tick handler while `ClockDisplayMode` asks for them.
//
// A field set is a fixed table of at most three fields, each bound to one of the zone counters
// and formatted through a date or time picture. Drawing never waits, never touches files and
// never allocates (the formatted texts are a few characters, held inline), so it is safe on the
// tick.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

enum class ClockFieldKind : uint8_t { Date, Time };

// The four colour settings of a field, in the order they are set.
struct FieldColours {
  uint8_t prompt = 0;
  uint8_t field = 0;
  uint8_t editing = 0;
  uint8_t control = 0;
};

struct ClockField {
  int row = 1;     // 1-based, 80 x 25 screen
  int column = 1;  // the prompt is empty and sits at the field's own position
  ClockFieldKind kind = ClockFieldKind::Date;
  std::string picture;  // empty: the default picture of the kind
  const std::atomic<int32_t>* value = nullptr;
  FieldColours colours;
  int help = 1;
};

struct ClockFieldSet {
  std::array<ClockField, 3> fields;
  int count = 0;
};

// Default pictures when no country-specific ones are known.
inline constexpr const char* kDefaultDatePicture = "dd.mm.yy";
inline constexpr const char* kDefaultTimePicture = "hh.mm.ss";

// Weekday names, index 0 is Sunday.
extern const std::array<const char*, 7> WeekdayNames;

extern ClockFieldSet FullClockFields;
extern ClockFieldSet CompactClockFields;

// Builds both field sets; nothing is drawn.
void BuildClockFields();

// Draws every field of a set at its position in its field colour.
void DrawClockFields(const ClockFieldSet& set);

// The text a field shows now.
std::string ClockFieldText(const ClockField& field);
