#include "maps/prefix_map.h"

#include "display/picture_reader.h"
#include "display/primitives.h"
#include "geo/distance.h"
#include "maps/hardcopy.h"
#include "maps/morse.h"
#include "maps/prefix_lookup.h"
#include "maps/station_files.h"
#include "platform/console.h"
#include "platform/dates.h"
#include "platform/graph.h"

namespace maps {

const PrefixLayout kWorldLayout = {
    .input = {60, 416},
    .distance = {60, 440},
    .bearing = {60, 465},
    .country = {230, 413},
    .short_text = {230, 438},
    .long_text = {230, 463},
    // The contact's line: each text is cut where the next one begins, the mark at the edge.
    .call = {310, 435, 410},
    .date = {410, 435, 480},
    .info = {565, 435, 605},
    .mark = {605, 435},
    .long_info = {480, 435, 565},
    .text_colour = 0,
    .erase_colour = 14,
    .split_long_text = false,
};

const PrefixLayout kEuropeLayout = {
    .input = {40, 50},
    .distance = {65, 80},
    .bearing = {65, 112},
    .country = {70, 142},
    .short_text = {70, 172},
    .long_text = {23, 220},
    .call = {25, 273},
    .date = {21, 300, 85},
    .info = {85, 300, 120},
    .mark = {120, 300},
    .long_info = {0, 0},
    .text_colour = 11,
    .erase_colour = 4,
    .split_long_text = true,
};

namespace {

constexpr size_t kLongTextFirstLine = 15;
constexpr int16_t kLongTextSecondLineDy = 15;
constexpr size_t kOwnLocatorChars = 6;

}  // namespace

const PrefixLayout& PrefixLayoutFor(const std::string& picture_name) {
  return picture_name == "E-AKTUEL" ? kEuropeLayout : kWorldLayout;
}

std::string PrefixOutlineName(const std::string& picture_name) {
  std::string outline = picture_name.substr(0, 1) + "-UMRIS1";
  if (outline.size() > 8) outline.resize(8);
  return outline;
}

PrefixMapMode::PrefixMapMode(DisplayState& state)
    : state_(state), layout_(PrefixLayoutFor(state.PictureName)) {
  SetMapTextStyle(kPrefixTextSize);
  state_.InputText.clear();
  SetColor(kInputColour);
  result_shown_ = false;
  state_.ShownText.clear();
}

bool PrefixMapMode::HandleKey(uint8_t key) {
  state_.LastKey = char(key);
  if (key >= 30) {
    if (result_shown_) EraseResult();
    AppendKey(state_.InputText, key);
    state_.ShownText = state_.InputText;
    DrawInput();
  } else if (key == kKeyBackspace) {
    SetColor(0);
    DrawInput();
    RemoveLastKey(state_.InputText);
    SetColor(kInputColour);
    DrawInput();
  } else if (key == kKeyEsc) {
    state_.InputText.clear();
  } else if (key == kKeyCtrlP) {
    PrintOutline();
  }
  if (key != kKeyEnter && key != kKeyEsc) return true;

  EndOfReading();
  if (uint8_t(state_.LastKey) == kKeyEsc && state_.InputText.empty()) return false;
  state_.ShownText.clear();  // the next round of reading starts
  return true;
}

void PrefixMapMode::EndOfReading() {
  if (state_.InputText.empty()) return;
  if (result_shown_) {
    // Enter again on a shown result: that result goes first, so the new lines save the bare
    // map and the old texts do not stay behind under the new ones.
    EraseLines();
    EraseAnswer();
    SetColor(kInputColour);
  }
  state_.LastKey = 0;
  state_.ShownText = state_.InputText;
  ResetMapPositionCursor(2);
  state_.LookupRef = 0;
  result_shown_ = true;
  LookupPass();
  SendMorse("E");
}

void PrefixMapMode::LookupPass() {
  answer_drawn_ = false;
  contact_drawn_ = false;
  // A key of the prefix file answers as itself; any other entry as the prefix the call rules
  // give it (W1AW as W).
  state_.LookupRef = FindPrefixOfEntry(state_.ShownText);
  if (state_.LookupRef <= 0) {
    // Nothing of an earlier answer is shown for an entry the file does not hold: no texts, no
    // numbers, no line and no contact; the input stays.
    state_.LookupRef = 0;
    map_pos_rec_ = MapPositionRecord{};
    SendMorse("?");
    return;
  }
  ReadPrefixRecord(state_.LookupRef, prefix_rec_);
  SetColor(layout_.text_colour);
  DrawPrefixTexts();
  answer_drawn_ = true;

  FindMapPosition(2, prefix_rec_.Prefix + "/" + state_.PictureName, state_.LookupRef);
  if (state_.LookupRef > 0) {
    ReadMapPosition(state_.LookupRef, map_pos_rec_);
  } else {
    map_pos_rec_ = MapPositionRecord{};
  }
  const int16_t x = map_pos_rec_.X;
  const int16_t y = map_pos_rec_.Y;
  if (int32_t{x} + y > 0) {
    SaveOrRestoreLine(line_slot_1_, kPrefixLineX, 0, x, y, true);
    SaveOrRestoreLine(line_slot_2_, kPrefixLineX + 1, 0, int16_t(x + 1), y, true);
    DrawLine(kPrefixLineX, 0, x, y, kPrefixLineColour);
    DrawLine(kPrefixLineX + 1, 0, int16_t(x + 1), y, kPrefixLineColour);
    // The lines may cross the input: it is drawn again over them.
    SetColor(kInputEraseColour);
    DrawInput();
    SetColor(kInputColour);
    DrawInput();
  }

  state_.LookupRef = 1;
  ReadLogRecord(1, log_rec_);
  const std::string own_locator = log_rec_.OwnLocator.substr(0, kOwnLocatorChars);
  const DistanceBearing result = DistanceAndBearing(own_locator, prefix_rec_.Locator);
  distance_ = result.distance_km;
  bearing_ = result.bearing_deg;
  SetColor(layout_.text_colour);
  DrawNumbers();
  SetColor(kInputColour);

  ResetLogCursor(5);
  SeekLogEntry(5, prefix_rec_.Country, state_.LookupRef);
  if (state_.LookupRef > 0) {
    ReadLogRecord(state_.LookupRef, log_rec_);
    // Key 5 is the country + date + time: the seek lands on the country's earliest contact,
    // or on the next country's when this one has none.
    if (log_rec_.Country == prefix_rec_.Country) {
      SetColor(kContactColour);
      DrawContact();
      contact_drawn_ = true;
    }
  }
}

void PrefixMapMode::EraseLines() {
  const int16_t x = map_pos_rec_.X;
  const int16_t y = map_pos_rec_.Y;
  if (int32_t{x} + y > 0) {
    SaveOrRestoreLine(line_slot_1_, kPrefixLineX, 0, x, y, false);
    SaveOrRestoreLine(line_slot_2_, kPrefixLineX + 1, 0, int16_t(x + 1), y, false);
  }
  map_pos_rec_ = MapPositionRecord{};
}

void PrefixMapMode::EraseAnswer() {
  // What the last pass drew, in the ground colours: nothing after an entry the file did not hold.
  if (answer_drawn_) {
    SetColor(layout_.erase_colour);
    DrawPrefixTexts();
    DrawNumbers();
  }
  if (contact_drawn_) {
    SetColor(kContactEraseColour);
    DrawContact();
  }
  answer_drawn_ = false;
  contact_drawn_ = false;
}

void PrefixMapMode::EraseResult() {
  EraseLines();
  SetColor(kInputEraseColour);
  DrawInput();
  EraseAnswer();
  SetColor(kInputColour);
  state_.InputText.clear();
  result_shown_ = false;
}

void PrefixMapMode::DrawInput() { DrawTextAt(layout_.input, state_.InputText); }

void PrefixMapMode::DrawPrefixTexts() {
  DrawTextAt(layout_.country, prefix_rec_.Country);
  DrawTextAt(layout_.short_text, prefix_rec_.ShortText);
  const std::string& long_text = prefix_rec_.LongText;
  if (layout_.split_long_text && long_text.size() > kLongTextFirstLine) {
    DrawTextAt(layout_.long_text, long_text.substr(0, kLongTextFirstLine));
    DrawTextAt({layout_.long_text.x, int16_t(layout_.long_text.y + kLongTextSecondLineDy)},
               long_text.substr(kLongTextFirstLine));
  } else {
    DrawTextAt(layout_.long_text, long_text);
  }
}

void PrefixMapMode::DrawNumbers() {
  AssignCut(state_.ShownText, FormatFixed(distance_, 5, 1), kWorkTextMax);
  DrawTextAt(layout_.distance, state_.ShownText);
  AssignCut(state_.ShownText, FormatFixed(bearing_, 5, 1), kWorkTextMax);
  DrawTextAt(layout_.bearing, state_.ShownText);
}

void PrefixMapMode::DrawContact() {
  DrawTextAt(layout_.call, log_rec_.Call);
  DrawTextAt(layout_.long_info, log_rec_.LongInfoText);
  DrawTextAt(layout_.info, log_rec_.InfoText);
  DrawTextAt(layout_.mark, std::string(1, log_rec_.Mark));
  AssignCut(state_.ShownText, pc::FormatDate(log_rec_.Date, "dd.mm.yy"), kWorkTextMax);
  DrawTextAt(layout_.date, state_.ShownText);
}

void PrefixMapMode::PrintOutline() {
  // The picture reader builds its chunk keys in InputText.
  const std::string input = state_.InputText;
  ShowOutlinePicture(state_, PrefixOutlineName(state_.PictureName));
  Hardcopy(true);
  AssignCut(state_.PictureName, state_.SavedPictureName, kPictureNameMax);
  LoadAndDrawPicture(state_);
  // The map is bare now; the result's buffers stay, so the next key still erases over pixels
  // that equal the saved ones.
  SetMapTextStyle(kPrefixTextSize);
  SetColor(kInputColour);
  state_.InputText = input;
}

}  // namespace maps

void PrefixMap(DisplayState& state) {
  maps::PrefixMapMode mode(state);
  do {
    // While the mode waits for a key the station files are free for other programs (an import).
    PauseStationFiles();
  } while (mode.HandleKey(uint8_t(ReadKey())));
}
