#include "maps/locator_field_map.h"

#include <charconv>
#include <cmath>

#include "display/picture_reader.h"
#include "display/primitives.h"
#include "geo/distance.h"
#include "maps/hardcopy.h"
#include "maps/log_keys.h"
#include "maps/morse.h"
#include "maps/station_files.h"
#include "platform/console.h"
#include "platform/graph.h"

namespace maps {

namespace {

constexpr size_t kSquareChars = 4;
constexpr size_t kOwnLocatorChars = 6;
constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kLastPrintable = 121;   // 'y'
constexpr uint8_t kFirstLocatorKey = 66;  // 'B': an entry starting with A is a frequency
constexpr uint8_t kTextEraseColour = 1;
constexpr uint8_t kBackspaceEraseColour = 0;  // during a frequency entry
// A walk over log index 12 visits the band's contacts and every entry after them; it stops
// here at the latest, so a damaged index that keeps answering never holds the mode.
constexpr int32_t kMaxBandWalk = 1 << 20;

bool MarkedBand(double band) {
  return band == 6 || band == 2 || band == 70 || band == 23 || band == 13;
}

// A band in metres as key 12 begins with it: right-aligned in 3, no decimals ("  2", " 70").
std::string BandText(double band) { return FormatFixed(band, 3, 0); }

}  // namespace

double FrequencyOfText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // The number is copied with '.' as its decimal mark and ends at the first character that
  // cannot continue it, so "144,3", "144.3" and "144.3 MHz" are the same frequency.
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number.push_back('-');
    ++i;
  }
  auto digits = [&] {
    size_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') number.push_back(text[i++]), ++n;
    return n;
  };
  const size_t whole = digits();
  size_t decimals = 0;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    number.push_back('.');
    ++i;
    decimals = digits();
  }
  if (whole + decimals == 0) return 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

LocatorFieldMapMode::LocatorFieldMapMode(DisplayState& state) : state_(state) {
  locator_entry_ = false;
  result_shown_ = false;
  hardcopy_pending_ = false;
  text_place_ = kFrequencyTextPlace;
  SetTextSettings();
  state_.InputText.clear();
  SetColor(kFieldColour);

  state_.LookupRef = 1;
  ReadLogRecord(1, log_rec_);
  AssignCut(state_.InputText, log_rec_.OwnLocator, kWorkTextMax);
  own_locator6_ = state_.InputText.substr(0, kOwnLocatorChars);

  AssignCut(state_.InputText, kFieldKeyPrefix + state_.InputText.substr(0, kSquareChars),
            kWorkTextMax);
  ResetMapPositionCursor(3);
  FindMapPosition(3, state_.InputText, state_.LookupRef);
  if (state_.LookupRef > 0) {
    ReadMapPosition(state_.LookupRef, map_pos_rec_);
    own_x_ = map_pos_rec_.X;
    own_y_ = map_pos_rec_.Y;
    own_square_placed_ = true;
    DrawOwnCircles();
  } else {
    own_x_ = kNoOwnSquareX;
    own_y_ = kNoOwnSquareY;
    own_square_placed_ = false;
  }
  state_.InputText.clear();
}

bool LocatorFieldMapMode::HandleKey(uint8_t key) {
  state_.LastKey = char(key);
  if (key == kKeyCtrlP && result_shown_) StartPrint();
  if (key >= kFirstPrintable && key <= kLastPrintable && !hardcopy_pending_) TakePrintableKey(key);
  if (key == kKeyEsc && !locator_entry_) {
    state_.InputText.clear();
  } else if (key == kKeyEsc) {
    // The entry is no longer a locator entry; its text stays.
    state_.LastKey = 0;
    locator_entry_ = false;
  }
  if (key == kKeyBackspace) {
    SetColor(locator_entry_ ? kTextEraseColour : kBackspaceEraseColour);
    DrawInput();
    RemoveLastKey(state_.InputText);
    SetColor(kFieldColour);
    DrawInput();
  }
  const uint8_t last = uint8_t(state_.LastKey);
  if (last != kKeyEnter && last != kKeyEsc && !hardcopy_pending_) return true;

  if (locator_entry_ && !state_.InputText.empty()) LocatorAnswer();
  if (!locator_entry_ && !state_.InputText.empty()) BandAnswer();
  result_shown_ = true;
  return !(uint8_t(state_.LastKey) == kKeyEsc && state_.InputText.empty());
}

void LocatorFieldMapMode::StartPrint() {
  hardcopy_pending_ = true;
  ShowOutlinePicture(state_, kFieldOutlinePicture);
  lines_drawn_ = false;
  SetTextSettings();
  SetColor(kFieldColour);
  if (own_square_placed_) DrawEllipse(own_x_, own_y_, 3, 3, kPrintMarkColour);
  state_.InputText = last_input_;
}

void LocatorFieldMapMode::TakePrintableKey(uint8_t key) {
  if (state_.InputText.empty() && locator_entry_) RestoreLines();
  if (result_shown_) {
    // A new entry begins on a freshly drawn map.
    text_place_ = kFrequencyTextPlace;
    LoadAndDrawPicture(state_);
    lines_drawn_ = false;
    SetTextSettings();
    state_.ShownText.clear();
    state_.InputText.clear();
    SetColor(kFieldColour);
    DrawOwnCircles();
    result_shown_ = false;
    locator_entry_ = false;
  }
  if (state_.InputText.empty() && key >= kFirstLocatorKey && key <= kLastPrintable) {
    SetColor(kTextEraseColour);
    DrawTextAt(text_place_, state_.ShownText);
    state_.ShownText.clear();
    SetColor(kFieldColour);
    SetTextSettings();
    text_place_ = kLocatorTextPlace;
    locator_entry_ = true;
    state_.InputText.clear();
    result_shown_ = false;
    hardcopy_pending_ = false;
  }
  AppendKey(state_.InputText, key);
  state_.ShownText = state_.InputText;
  DrawInput();
}

void LocatorFieldMapMode::LocatorAnswer() {
  state_.InputText.resize(std::min(state_.InputText.size(), kSquareChars));
  last_input_ = state_.InputText;
  state_.InputText = kFieldKeyPrefix + state_.InputText;
  ResetMapPositionCursor(3);
  FindMapPosition(3, state_.InputText, state_.LookupRef);
  if (state_.LookupRef > 0) {
    ReadMapPosition(state_.LookupRef, map_pos_rec_);
    const int16_t x = map_pos_rec_.X;
    const int16_t y = map_pos_rec_.Y;
    // Every square but the own one gets its line, those on the own square's row or column too.
    if (!IsOwnPlace(x, y)) {
      RestoreLines();
      line_to_x_ = x;
      line_to_y_ = y;
      SaveOrRestoreLine(line_slot_1_, own_x_, own_y_, x, y, true);
      SaveOrRestoreLine(line_slot_2_, int16_t(own_x_ + 1), int16_t(own_y_ + 1), int16_t(x + 1), y,
                        true);
      DrawLine(own_x_, own_y_, x, y, kFieldColour);
      DrawLine(int16_t(own_x_ + 1), int16_t(own_y_ + 1), int16_t(x + 1), y, kFieldColour);
      lines_drawn_ = true;
    }
    const DistanceBearing result = DistanceAndBearing(own_locator6_, last_input_);
    distance_ = result.distance_km;
    bearing_ = result.bearing_deg;
    SetColor(kFieldColour);
    AssignCut(state_.ShownText, FormatFixed(distance_, 5, 1), kWorkTextMax);
    DrawTextAt(kFieldDistancePlace, state_.ShownText);
    AssignCut(state_.ShownText, FormatFixed(bearing_, 5, 1), kWorkTextMax);
    DrawTextAt(kFieldBearingPlace, state_.ShownText);
  }
  state_.InputText.clear();
  result_shown_ = true;
}

void LocatorFieldMapMode::BandAnswer() {
  state_.LastKey = 0;
  last_input_ = state_.InputText;
  const double band = BandOfFrequency(FrequencyOfText(state_.InputText));
  if (!MarkedBand(band)) return;

  AssignCut(state_.ShownText, BandText(band), kWorkTextMax);
  SeekLogEntry(12, state_.ShownText, state_.LookupRef);
  const uint8_t colour = hardcopy_pending_ ? kPrintMarkColour : kFieldColour;
  for (int32_t walked = 0; state_.LookupRef > 0 && walked < kMaxBandWalk; ++walked) {
    ReadLogRecord(state_.LookupRef, log_rec_);
    AssignCut(state_.InputText, BandText(BandOfFrequency(log_rec_.Frequency)), kWorkTextMax);
    if (state_.InputText == state_.ShownText) {
      AssignCut(state_.InputText, kFieldKeyPrefix + log_rec_.Locator.substr(0, kSquareChars),
                kWorkTextMax);
      ResetMapPositionCursor(3);
      FindMapPosition(3, state_.InputText, state_.LookupRef);
      if (state_.LookupRef > 0) {
        ReadMapPosition(state_.LookupRef, map_pos_rec_);
        if (!IsOwnPlace(map_pos_rec_.X, map_pos_rec_.Y)) {
          DrawEllipse(map_pos_rec_.X, map_pos_rec_.Y, 2, 2, colour);
          DrawEllipse(map_pos_rec_.X, map_pos_rec_.Y, 3, 3, colour);
        }
      }
    }
    // The step goes on from the current entry of index 12, whatever the map-position search
    // left in LookupRef.
    StepLogEntry(12, state_.LookupRef, log_rec_, false);
  }
  if (hardcopy_pending_) {
    Hardcopy(true);
    hardcopy_pending_ = false;
    AssignCut(state_.PictureName, state_.SavedPictureName, kPictureNameMax);
  }
  SendMorse("R");
}

void LocatorFieldMapMode::RestoreLines() {
  if (!lines_drawn_) return;
  SaveOrRestoreLine(line_slot_1_, own_x_, own_y_, line_to_x_, line_to_y_, false);
  SaveOrRestoreLine(line_slot_2_, int16_t(own_x_ + 1), int16_t(own_y_ + 1), int16_t(line_to_x_ + 1),
                    line_to_y_, false);
  lines_drawn_ = false;
}

bool LocatorFieldMapMode::IsOwnPlace(int16_t x, int16_t y) const {
  return own_square_placed_ && x == own_x_ && y == own_y_;
}

void LocatorFieldMapMode::DrawOwnCircles() {
  // Without a place for the own square there is nothing to circle (not the top centre).
  if (!own_square_placed_) return;
  for (int radius : {2, 3, 4}) DrawEllipse(own_x_, own_y_, radius, radius, kOwnCircleColour);
}

void LocatorFieldMapMode::DrawInput() { DrawTextAt(text_place_, state_.InputText); }

void LocatorFieldMapMode::SetTextSettings() { SetMapTextStyle(kFieldTextSize); }

}  // namespace maps

void LocatorFieldMap(DisplayState& state) {
  maps::LocatorFieldMapMode mode(state);
  do {
    // While the mode waits for a key the station files are free for other programs (an import).
    PauseStationFiles();
  } while (mode.HandleKey(uint8_t(ReadKey())));
}
