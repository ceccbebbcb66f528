#pragma once
// The locator field map (mode 2 of `ShowPicture` on the picture "LOC-FELD"): every 4-character
// Maidenhead square the map position file knows ("LOC-FELD/JO31") has a place on the map. The
// own square gets three circles; an entry that starts with B to y (the letter A does not) is a
// locator: Enter draws a line from the own square to the typed square and shows distance and
// bearing; any other entry is a frequency in MHz: Enter marks every logged contact of its band
// (6 m, 2 m, 70 cm, 23 cm, 13 cm only) on its square and sends "R". Ctrl-P after an answer shows
// the outline "LOC-UMRI" and answers again on it; a band answer is then printed. Esc leaves.
//
// States (the flags below) and what each key does:
//
//   state                 printable (32..121)        Enter               Esc            Ctrl-P
//   frequency entry       B..y on an empty input     band answer         input emptied; nothing
//                         start a locator entry;     (input not empty)   the mode ends
//                         others are appended
//   locator entry         appended                   locator answer      becomes a      nothing
//                                                    (input not empty)   frequency entry
//   result, band          map drawn again, new       the text the answer input emptied; outline,
//                         frequency entry with       left is answered    the mode ends  answer
//                         again this key                   as a band entry                    in
//                         colour 0,
//                                                                                       printed
//   result, locator       map drawn again, new       nothing             turns into the outline,
//                         frequency entry with                           frequency state answer
//                         again, this key                                                      not
//                         printed
//
// While a hardcopy is pending, printable keys are not taken and every key answers the last
// entry again.
#include <cstdint>
#include <string>

#include "display/display_state.h"
#include "maps/map_text.h"
#include "maps/station_records.h"

namespace maps {

constexpr TextPlace kFrequencyTextPlace = {25, 80};
constexpr TextPlace kLocatorTextPlace = {30, 131};
constexpr TextPlace kFieldDistancePlace = {70, 165};
constexpr TextPlace kFieldBearingPlace = {70, 200};
constexpr uint8_t kFieldColour = 11;  // input, lines, numbers, band marks
constexpr uint8_t kOwnCircleColour = 15;
constexpr uint8_t kPrintMarkColour = 0;  // marks on the outline picture
constexpr int kFieldTextSize = 6;
constexpr int16_t kNoOwnSquareX = 320;  // lines start at the top centre without an own square
constexpr int16_t kNoOwnSquareY = 0;
constexpr const char* kFieldPicture = "LOC-FELD";
constexpr const char* kFieldOutlinePicture = "LOC-UMRI";
constexpr const char* kFieldKeyPrefix = "LOC-FELD/";

class LocatorFieldMapMode {
 public:
  // The entry steps: flags cleared, own locator from log record 1, own square and its circles.
  explicit LocatorFieldMapMode(DisplayState& state);
  // One key as `ReadKey` gave it. False when the mode is left.
  bool HandleKey(uint8_t key);

  bool LocatorEntry() const { return locator_entry_; }
  bool ResultShown() const { return result_shown_; }
  bool HardcopyPending() const { return hardcopy_pending_; }

 private:
  // Whether (x, y) is the own square's place: the one place no line goes to and no mark is
  // drawn on.
  bool IsOwnPlace(int16_t x, int16_t y) const;
  void DrawOwnCircles();
  void DrawInput();
  void SetTextSettings();
  void RestoreLines();
  void StartPrint();
  void TakePrintableKey(uint8_t key);
  void LocatorAnswer();
  void BandAnswer();

  DisplayState& state_;
  bool locator_entry_ = false;
  bool result_shown_ = false;
  bool hardcopy_pending_ = false;
  // Whether the two lines of a locator answer are on the screen with their backgrounds saved.
  bool lines_drawn_ = false;
  int16_t line_to_x_ = 0;  // the far end of those lines, for their restore
  int16_t line_to_y_ = 0;
  // Whether the map position file has a place for the own square (else lines start at the top
  // centre and no own circles are drawn).
  bool own_square_placed_ = false;
  int16_t own_x_ = kNoOwnSquareX;
  int16_t own_y_ = kNoOwnSquareY;
  std::string own_locator6_;
  std::string last_input_;
  TextPlace text_place_ = kFrequencyTextPlace;
  double distance_ = 0;
  double bearing_ = 0;
  LogRecord log_rec_{};
  MapPositionRecord map_pos_rec_{};
  MapLineSlot line_slot_1_{};
  MapLineSlot line_slot_2_{};
};

// A typed frequency in MHz: blanks before it skipped, then a decimal number with '.' or ','
// before the decimals; the text after the number is ignored, and a text without a number, or one
// beyond the range of reals, gives 0.
double FrequencyOfText(const std::string& text);

}  // namespace maps

// The mode itself: reads keys until the operator leaves with Esc.
void LocatorFieldMap(DisplayState& state);
