#pragma once
// The prefix lookup on the world map "W-AKTUEL" and the Europe map "E-AKTUEL" (mode 2 of
// `ShowPicture` on any picture but "LOC-FELD"). The operator types a call-sign prefix or a whole
// call; Enter looks it up in the prefix file (a key as itself, anything else by the call rules:
// W1AW as W, maps/prefix_lookup.h) and shows at fixed places of the picture the country's texts,
// a line from the top centre (320, 0) to the country's place on the map, the distance and
// bearing from the own locator (log record 1) to the country's locator, and the earliest logged
// contact with the country; then "E" in Morse code. An entry the file does not hold shows
// nothing but itself: "?" (a pause), then "E". Texts on one line are cut where the next begins.
// Ctrl-P prints the map's outline picture (first letter + "-UMRIS1"); Esc leaves.
//
// States: entering (no result shown) and result shown. Enter with a non-empty input moves to
// result shown; the first key of 30 or more in result shown erases the result (lines restored
// pixel by pixel from their saved backgrounds, texts overdrawn in the erase colours) and moves
// back to entering; Esc leaves from either state.
#include <cstdint>
#include <string>

#include "display/display_state.h"
#include "maps/map_text.h"
#include "maps/station_records.h"

namespace maps {

// Places and colours of one map picture.
struct PrefixLayout {
  TextPlace input, distance, bearing;
  TextPlace country, short_text, long_text;
  TextPlace call, date, info, mark, long_info;
  uint8_t text_colour = 0;       // prefix texts, distance and bearing
  uint8_t erase_colour = 0;      // the ground under those texts
  bool split_long_text = false;  // after 15 characters, the rest 15 pixels lower
};

constexpr uint8_t kInputColour = 11;
constexpr uint8_t kInputEraseColour = 1;
constexpr uint8_t kContactColour = 11;
constexpr uint8_t kContactEraseColour = 0;
constexpr uint8_t kPrefixLineColour = 9;
constexpr int16_t kPrefixLineX = 320;  // the lines start at the top centre of the screen
constexpr int kPrefixTextSize = 5;

extern const PrefixLayout kWorldLayout;   // "W-AKTUEL"
extern const PrefixLayout kEuropeLayout;  // "E-AKTUEL"
// The layout of a picture: the Europe layout for "E-AKTUEL", the world layout for every other
// name (a world map stored under another name works as "W-AKTUEL" does).
const PrefixLayout& PrefixLayoutFor(const std::string& picture_name);

// The name of a prefix map's outline picture: the first character + "-UMRIS1", cut to 8.
std::string PrefixOutlineName(const std::string& picture_name);

// One run of the mode on a running `ShowPicture` call, key by key.
class PrefixMapMode {
 public:
  // The entry steps: layout, text settings, empty input, colour 11.
  explicit PrefixMapMode(DisplayState& state);
  // One key as `ReadKey` gave it (an extended key arrives as 0, then its scan code). False
  // when the mode is left.
  bool HandleKey(uint8_t key);

  bool ResultShown() const { return result_shown_; }

 private:
  void EndOfReading();
  void LookupPass();
  void EraseResult();
  void EraseAnswer();
  void EraseLines();
  void DrawInput();
  void DrawPrefixTexts();
  void DrawNumbers();
  void DrawContact();
  void PrintOutline();

  DisplayState& state_;
  const PrefixLayout& layout_;
  bool result_shown_ = false;
  // What the last lookup pass drew: the prefix texts and numbers, and the contact. An entry the
  // prefix file does not hold draws neither, and the erase then overdraws nothing.
  bool answer_drawn_ = false;
  bool contact_drawn_ = false;
  double distance_ = 0;
  double bearing_ = 0;
  PrefixRecord prefix_rec_{};
  LogRecord log_rec_{};
  MapPositionRecord map_pos_rec_{};
  MapLineSlot line_slot_1_{};
  MapLineSlot line_slot_2_{};
};

}  // namespace maps

// The mode itself: reads keys until the operator leaves with Esc.
void PrefixMap(DisplayState& state);
