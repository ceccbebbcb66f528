#include "show/show_picture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "display/analog_clock.h"
#include "display/nearest_names.h"
#include "display/picture_reader.h"
#include "display/picture_store.h"
#include "display/primitives.h"
#include "maps/hardcopy.h"
#include "maps/locator_field_map.h"
#include "maps/morse.h"
#include "maps/prefix_map.h"
#include "maps/station_files.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/program_command.h"

namespace {

constexpr char kCtrlP = 16;
constexpr uint8_t kLabelColour = 11;
constexpr uint32_t kLineBeepHz = 700;
constexpr uint32_t kLineBeepMs = 100;

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string CurrentFolder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string(".") : here.string();
}

// The pictures `zimtool maps build` draws: the maps of the map modes and their outlines.
constexpr const char* kMapPictures[] = {"W-AKTUEL", "W-UMRIS1", "E-AKTUEL",
                                        "E-UMRIS1", "LOC-FELD", "LOC-UMRI"};

// What `ShowPicture` gives its state for notes; set by the program.
pc::Diagnostics& ShowNotes() {
  static pc::Diagnostics notes;
  return notes;
}

// A user who starts a program on a folder without the picture would otherwise see nothing at
// all; the operator's screen stays as the display leaves it, this goes to the notes only (the
// programs' standard error). It names what would help: the store's pictures (the nearest names
// first), `zimtool maps build` for a map, and `zimtool init` for a store without any picture
// (as a program leaves in a folder that had none; init fills such a store).
void ReportMissingPicture(const DisplayState& state, bool unreadable) {
  const std::string& name = state.PictureName;
  // A store that could not be had says why, not that the picture is missing from it.
  if (const std::string problem = PictureStoreProblem(CurrentFolder()); !problem.empty()) {
    pc::Tell(state.Notes, "picture \"" + name + "\" cannot be shown: " + problem);
    return;
  }
  const std::string zimtool = pc::ProgramCommand("zimtool");
  const pc::Result<std::vector<std::string>> listing = ListPictureNames();
  const bool listed = listing.ok();
  const std::vector<std::string> names = listed ? *listing : std::vector<std::string>();
  PausePictureStore();
  std::string line = "picture \"" + name + "\" " +
                     (unreadable ? "cannot be read from" : "is not in") + " the picture store " +
                     kPictureStoreName + " (.DAT/.DIX) in " + CurrentFolder();
  if (listed && names.empty()) {
    pc::Tell(state.Notes, line + ", which holds no pictures; make this a station folder with: " +
                              zimtool + " init");
    pc::Tell(state.Notes, "  or add this picture alone with: " + zimtool + " picture import " +
                              pc::ShellWord(name) + " FILE.pcx");
    return;
  }
  if (listed) {
    constexpr size_t kNamesShown = 12;
    line += "; it holds";
    const std::vector<std::string> nearest = NearestFirst(name, names);
    for (size_t i = 0; i < nearest.size() && i < kNamesShown; ++i) line += " " + nearest[i];
    if (nearest.size() > kNamesShown) {
      line += " and " + std::to_string(nearest.size() - kNamesShown) + " more";
    }
  }
  const bool map = std::any_of(std::begin(kMapPictures), std::end(kMapPictures),
                               [&](const char* m) { return name == m; });
  if (map) {
    line += "; draw the maps with: " + zimtool + " maps build";
  } else {
    line += "; add it with: " + zimtool + " picture import " + pc::ShellWord(name) + " FILE.pcx";
  }
  pc::Tell(state.Notes, line);
}

// Ctrl-P: the outline picture is shown and printed, then the picture itself is shown again.
void PrintOutline(DisplayState& state) {
  ShowOutlinePicture(state, OutlineName(state.PictureName));
  Hardcopy(true);
  AssignCut(state.PictureName, state.SavedPictureName, kPictureNameMax);
  LoadAndDrawPicture(state);
}

// Mode 2: the station files are open read-only for as long as the map mode runs. A file that
// cannot be used is named in the notes; the mode runs all the same and finds nothing in it.
void MapMode(DisplayState& state) {
  for (const std::string& problem : OpenStationFiles()) pc::Tell(state.Notes, problem);
  if (state.PictureName == maps::kFieldPicture) {
    LocatorFieldMap(state);
  } else {
    PrefixMap(state);
  }
  CloseStationFiles();
}

void KeyLoop(DisplayState& state) {
  do {
    // KeyWaiting gives the machine an idle moment when no key is there, so this poll does not
    // spin the host's CPU.
    while (!KeyWaiting()) {
    }
    state.LastKey = UpperCase(ReadKey());
    if (state.LastKey == kCtrlP) PrintOutline(state);
  } while (state.LastKey == kCtrlP);
}

void LabelMode(DisplayState& state) {
  AssignCut(state.InputText, state.LabelText, kWorkTextMax);
  SetWriteMode(kCopyPut);
  SetTextStyle(kSmallFont, 0, 7);
  SetTextJustify(0, 0);
  SetColor(kLabelColour);
  while (state.InputText.size() < 8) state.InputText = " " + state.InputText + " ";
  OutTextXY(300, 397, state.InputText);
  SendMorse(state.LabelText);
  state.LastKey = ReadKey();
}

void ColourTest(DisplayState& state) {
  SetColor(0);
  ClearViewPort();
  int y = 100;
  SetWriteMode(kCopyPut);
  SetTextStyle(kSmallFont, 0, 5);
  SetTextJustify(0, 0);
  for (int c = 0; c <= 15; ++c) {
    SetColor(c);
    char number[12];  // room for any int, though c is 0..15
    std::snprintf(number, sizeof number, "%3d", c);
    AssignCut(state.InputText, number, kWorkTextMax);
    OutTextXY(100, y, state.InputText);
    y += 20;
  }
  while (!KeyWaiting()) {
  }
  state.LastKey = ReadKey();
}

}  // namespace

std::string OutlineName(const std::string& name) {
  std::string outline = name + "-UMRIS";
  if (outline.size() > 8) outline.resize(8);
  return outline;
}

ShowOutcome ShowPictureWith(DisplayState& state, const std::string& name, int16_t x1, int16_t y1,
                            int16_t x2, int16_t y2, uint8_t mode, const std::string& label) {
  AssignCut(state.PictureName, name, kPictureNameMax);
  AssignCut(state.LabelText, label, kLabelTextMax);
  state.X1 = x1;
  state.Y1 = y1;
  state.X2 = x2;
  state.Y2 = y2;
  state.Mode = mode;

  ClearScreen();
  LoadPictureHeader(state);
  state.LastLine = 479;
  if (state.LookupRef <= 0) {
    PausePictureStore();
    const bool unreadable = state.LookupRef < 0;
    ReportMissingPicture(state, unreadable);
    return unreadable ? ShowOutcome::kUnreadable : ShowOutcome::kNotInStore;
  }
  SetGraphMode(kVgaHi);
  if (PcxVersion(state) == 5) SetPictureColours(state);
  DrawPicture(state);
  // The picture is on the screen; other programs may write to the store while it is shown.
  PausePictureStore();

  if (state.PictureName == "UHR") {
    state.LastKey = AnalogDualClock(state.Mode, state.LabelText);
  } else {
    if (state.Mode == 1) DrawGrid();
    state.LineColour = state.Mode == 2 ? 11 : 9;
    if (int16_t(state.X2 + state.Y2) > 0) {
      StartTone(kLineBeepHz);
      WaitMs(kLineBeepMs);
      StopTone();
      DrawLine(state.X1, state.Y1, state.X2, state.Y2, state.LineColour);
      DrawLine(int16_t(state.X1 + 1), int16_t(state.Y1 + 1), int16_t(state.X2 + 1),
               int16_t(state.Y2 + 1), state.LineColour);
    }
    switch (state.Mode) {
      case 2: MapMode(state); break;
      case 0:
      case 1:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 8: KeyLoop(state); break;
      case 9: LabelMode(state); break;
      case 99: ColourTest(state); break;
      default: break;
    }
  }
  RestoreCrtMode();
  HideCursor();
  SetBlinking(false);
  return ShowOutcome::kShown;
}

ShowOutcome ShowPicture(const std::string& name, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                        uint8_t mode, const std::string& label) {
  // The state holds the reader's buffers (about 7 KB); one per call, as the display expects.
  DisplayState state;
  state.Notes = ShowNotes();
  return ShowPictureWith(state, name, x1, y1, x2, y2, mode, label);
}

void SetShowPictureNotes(pc::Diagnostics notes) { ShowNotes() = std::move(notes); }
