#pragma once
// The picture display's one entry: `ShowPicture` loads a stored picture onto the 640 x 480 x 16
// screen and then does what the picture name and the mode ask for (the dual clock for "UHR", the
// grid, a line, the key loop with a printed outline on Ctrl-P, a label sent in Morse code, the
// colour test), and returns with the screen in text mode.
//
// Modes for a picture other than "UHR":
//   0, 3..8  key loop (Ctrl-P prints the outline picture and keeps waiting)
//   1        grid, then the key loop
//   9        centred label, sent in Morse code, then one key
//   99       colour test, then one key
//   other    nothing more: returns once the picture (and the line) is drawn
// Mode 2 (the map modes) is not built yet and behaves as a mode outside the table.
#include <array>
#include <cstdint>
#include <string>

class PictureRecordSource;

// Texts of the state are cut to these lengths whenever they are assigned.
constexpr size_t kPictureNameMax = 80;
constexpr size_t kLabelTextMax = 80;
constexpr size_t kWorkTextMax = 20;  // InputText, ShownText, SavedPictureName

constexpr size_t kPictureRecordSize = 1039;
constexpr size_t kChunkBytes = 1024;
constexpr size_t kPcxHeaderBytes = 128;
constexpr size_t kLineBufferBytes = 4001;

// The working state of one `ShowPicture` call; the picture reader (picture_store.h) and the map
// modes read and write its fields.
struct DisplayState {
  std::string PictureName;  // at most 80
  std::string LabelText;    // at most 80
  int16_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  uint8_t Mode = 0;
  uint8_t LineColour = 9;
  std::string InputText;         // at most 20: chunk keys, the mode 9 label, mode 99 numbers
  std::string ShownText;         // at most 20: working text of the map modes
  char LastKey = 0;
  std::string SavedPictureName;  // at most 20: the picture name while its outline is shown
  int32_t LookupRef = 0;         // RecordRef of the last store lookup

  // The picture reader.
  int32_t ChunkNo = 0;
  std::array<uint8_t, kPictureRecordSize> RecordBuffer{};
  std::array<uint8_t, kChunkBytes> ChunkBuffer{};
  uint16_t ChunkPos = kChunkBytes;  // kChunkBytes: used up
  uint8_t CurrentByte = 0;
  std::array<uint8_t, kPcxHeaderBytes> PcxHeader{};
  std::array<uint8_t, kLineBufferBytes> LineBuffer{};
  uint16_t LinePos = 0;
  int16_t LastLine = 479;
  // Set when a chunk the byte stream needs is missing from the store: the rest of the stream
  // reads as 0 bytes without asking the store again.
  bool StreamEnded = false;
  // Where chunk records come from; nullptr means the open picture store.
  PictureRecordSource* Source = nullptr;
};

// Assigns `text` to `field`, cut to `max` characters.
void AssignCut(std::string& field, const std::string& text, size_t max);

void ShowPicture(const std::string& name, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                 uint8_t mode, const std::string& label);

// Shows another picture from within a running call (the outline picture on Ctrl-P): text mode,
// header, graphics mode, colours (version 5), decode. When `PictureName` is not in the store the
// graphics mode is still entered (so a following hardcopy or drawing is valid) but nothing is
// decoded: the reader's stream of the previous picture is never continued. Returns whether the
// picture was found.
bool LoadAndDrawPicture(DisplayState& state);

// The same call as `ShowPicture`, on a state the caller provides (tests give it a record source).
void ShowPictureWith(DisplayState& state, const std::string& name, int16_t x1, int16_t y1,
                     int16_t x2, int16_t y2, uint8_t mode, const std::string& label);

// The name of the outline picture of `name`: name + "-UMRIS", cut to 8 characters.
std::string OutlineName(const std::string& name);
