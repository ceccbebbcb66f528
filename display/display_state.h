#pragma once
// The working state of one `ShowPicture` call: the picture name, label and line arguments, the
// mode, the working texts and the picture reader's buffers. The dispatcher owns it for the call
// and hands it to the picture reader (picture_reader.h) and the map modes, which read and write
// its fields. The map modes keep their station record buffers beside it, in their own state.
#include <array>
#include <cstdint>
#include <string>

#include "platform/status.h"

class PictureRecordSource;

// Texts of the state are cut to these lengths whenever they are assigned.
constexpr size_t kPictureNameMax = 80;
constexpr size_t kLabelTextMax = 80;
constexpr size_t kWorkTextMax = 20;  // InputText, ShownText, SavedPictureName

constexpr size_t kPictureRecordSize = 1039;
constexpr size_t kChunkBytes = 1024;
constexpr size_t kPcxHeaderBytes = 128;
constexpr size_t kLineBufferBytes = 4001;

struct DisplayState {
  std::string PictureName;  // at most 80
  std::string LabelText;    // at most 80
  int16_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  uint8_t Mode = 0;
  uint8_t LineColour = 9;
  std::string InputText;  // at most 20: chunk keys, the mode 9 label, mode 99 numbers
  std::string ShownText;  // at most 20: working text of the map modes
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
  // Where notes for the user go, a line each: a picture or an outline picture that is not in
  // the store (and what would help), a station file a map mode cannot use. Unset, they are
  // dropped; `ShowPicture` sets what the program gave `SetShowPictureNotes`.
  pc::Diagnostics Notes;
};

// Assigns `text` to `field`, cut to `max` characters.
void AssignCut(std::string& field, const std::string& text, size_t max);
