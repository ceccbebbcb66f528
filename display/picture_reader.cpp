#include "display/picture_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/pcx.h"
#include "display/picture_store.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/exit_hooks.h"
#include "platform/graph.h"
#include "platform/vga.h"

namespace {

PictureRecordSource& SourceOf(DisplayState& state) {
  return state.Source ? *state.Source : PictureStoreSource();
}

// VGA ports and registers the picture writer programs.
constexpr uint16_t kSequencerPort = 0x3C4;
constexpr uint16_t kGraphicsPort = 0x3CE;
constexpr uint16_t kModeWriteMode0 = 0x0005;  // graphics controller register 5 := 0
constexpr uint16_t kMapMaskAllPlanes = 0x0F02;
constexpr int kVgaPlanes = 4;

}  // namespace

void LoadPictureHeader(DisplayState& state) {
  PictureRecordSource& source = SourceOf(state);
  state.ChunkNo = 0;
  AssignCut(state.InputText, ChunkKey(state.PictureName, 0), kWorkTextMax);
  state.LookupRef = source.Find(state.InputText);
  if (state.LookupRef <= 0) return;
  if (!source.Read(state.LookupRef, state.RecordBuffer)) {
    // The key is there but its record cannot be read (a damaged or cut data file): the picture
    // is treated as missing rather than as "not a PCX", which would end the program. -1 tells
    // the caller why.
    state.LookupRef = -1;
    return;
  }
  std::memcpy(state.PcxHeader.data(), &state.RecordBuffer[kChunkDataOffset], kPcxHeaderBytes);
  if (state.PcxHeader[pcx::kManufacturerOffset] != pcx::kManufacturer ||
      state.PcxHeader[pcx::kEncodingOffset] != pcx::kEncodingRle) {
    std::fputs("Keine gültige PCX-Datei\n", stdout);
    std::fflush(stdout);
    pc::ExitProgram(0);
  }
  state.LinePos = 0;
  state.ChunkPos = kChunkBytes;
  state.StreamEnded = false;
}

void NextPictureByte(DisplayState& state) {
  if (state.ChunkPos >= kChunkBytes) {
    state.ChunkPos = 0;
    if (state.StreamEnded) {
      state.ChunkBuffer.fill(0);
    } else {
      PictureRecordSource& source = SourceOf(state);
      ++state.ChunkNo;
      AssignCut(state.InputText, ChunkKey(state.PictureName, state.ChunkNo), kWorkTextMax);
      state.LookupRef = source.Find(state.InputText);
      // A missing or unreadable chunk ends the stream: the rest of the picture reads as 0
      // bytes (colour 0) instead of whatever the data file's header slot holds, and the store
      // is not asked again for every later chunk.
      if (state.LookupRef > 0 && source.Read(state.LookupRef, state.RecordBuffer)) {
        std::memcpy(state.ChunkBuffer.data(), &state.RecordBuffer[kChunkDataOffset], kChunkBytes);
      } else {
        state.StreamEnded = true;
        state.ChunkBuffer.fill(0);
      }
    }
  }
  state.CurrentByte = state.ChunkBuffer[state.ChunkPos];
  ++state.ChunkPos;
}

void DecodeScanLine(DisplayState& state) {
  const uint16_t total = uint16_t(state.PcxHeader[pcx::kPlanesOffset] *
                                  pc::LoadU16(&state.PcxHeader[pcx::kBytesPerLineOffset]));
  // A picture is read byte by byte, so this loop is the decoder's innermost step: the chunk
  // position lives in a local while the line is decoded (the line buffer's byte stores would
  // otherwise force it back to memory on every byte), and `NextPictureByte` is called only when
  // the current chunk is used up.
  const uint8_t* chunk = state.ChunkBuffer.data();
  uint8_t* line = state.LineBuffer.data();
  uint16_t chunk_pos = state.ChunkPos;
  uint8_t current = state.CurrentByte;
  bool ended = state.StreamEnded;
  auto next = [&]() -> uint8_t {
    if (chunk_pos < kChunkBytes) return current = chunk[chunk_pos++];
    state.ChunkPos = chunk_pos;
    NextPictureByte(state);
    chunk_pos = state.ChunkPos;
    ended = state.StreamEnded;
    return current = state.CurrentByte;
  };

  // The fill position counts on past the buffer's end so a line wider than the buffer still
  // consumes all of its bytes (the next line starts where it should); only the bytes that fit
  // are kept.
  uint32_t pos = 0;
  while (pos < total) {
    if (ended) {
      // Past the end of the stored data every byte reads as 0, a literal: the rest of the line
      // is zero. Filling it at once keeps a hostile header (65 535 bytes per line, rows from
      // -32 768 on) from costing billions of single-byte reads.
      if (pos < kLineBufferBytes) {
        std::memset(line + pos, 0, std::min<uint32_t>(total, kLineBufferBytes) - pos);
      }
      break;
    }
    const uint8_t b = next();
    if (b >= pcx::kRunFlag) {
      const uint32_t count = b - pcx::kRunFlag;
      const uint8_t value = next();
      if (pos < kLineBufferBytes) {
        std::memset(line + pos, value, std::min<uint32_t>(count, kLineBufferBytes - pos));
      }
      pos += count;
    } else {
      if (pos < kLineBufferBytes) line[pos] = b;
      ++pos;
      // Literals come in stretches in busy pictures: copy them straight from the chunk.
      const uint32_t limit = std::min<uint32_t>(total, kLineBufferBytes);
      while (pos < limit && chunk_pos < kChunkBytes && chunk[chunk_pos] < pcx::kRunFlag) {
        line[pos++] = current = chunk[chunk_pos++];
      }
    }
  }
  state.ChunkPos = chunk_pos;
  state.CurrentByte = current;
  state.LinePos = 0;
}

void DrawPicture(DisplayState& state) {
  const pcx::HeaderInfo h = pcx::ParseHeader(state.PcxHeader.data());
  int32_t last = state.LastLine;
  if (h.ymax < last) last = h.ymax;
  if (h.ymin > last) return;

  const int32_t width = h.Width();
  int32_t rem = width & 7;
  int32_t nbytes = (width + 7) / 8;  // 0 or less for an empty or inverted width: nothing drawn
  if (nbytes >= pc::kBytesPerLine) {
    nbytes = pc::kBytesPerLine;
    rem = 0;
  }
  const uint8_t mask = rem == 0 ? 0xFF : uint8_t(0xFF << (8 - rem));
  // Planes beyond the VGA's four are decoded (the stream must stay in step) but not drawn.
  const int drawn_planes = std::min<int>(h.planes, kVgaPlanes);

  for (int32_t y = h.ymin; y <= last; ++y) {
    DecodeScanLine(state);
    // Rows above the screen are decoded and dropped, so the rows below land where they belong.
    if (y < 0 || nbytes <= 0) continue;
    pc::OutPortWord(kGraphicsPort, kModeWriteMode0);
    for (int p = 0; p < drawn_planes; ++p) {
      const size_t offset = size_t(p) * h.bytes_per_line;
      if (offset >= kLineBufferBytes) break;
      const size_t n = std::min<size_t>(size_t(nbytes), kLineBufferBytes - offset);
      if (n == size_t(nbytes)) state.LineBuffer[offset + n - 1] &= mask;
      pc::OutPortWord(kSequencerPort, uint16_t(((1u << p) << 8) | 2));
      pc::VideoMemoryCopy(uint32_t(y) * pc::kBytesPerLine, &state.LineBuffer[offset], n);
    }
    pc::OutPortWord(kSequencerPort, kMapMaskAllPlanes);
  }
}

void SetPictureColours(const DisplayState& state) {
  uint8_t attributes[17];
  for (int i = 0; i < 16; ++i) attributes[i] = uint8_t(i);
  attributes[16] = 0;
  pc::BiosSetAllPalette(attributes);
  uint8_t dac[48];
  for (size_t i = 0; i < 48; ++i) dac[i] = state.PcxHeader[pcx::kPaletteOffset + i] >> 2;
  pc::BiosSetDacBlock(0, 16, dac);
}

bool LoadAndDrawPicture(DisplayState& state) {
  RestoreCrtMode();
  HideCursor();
  SetBlinking(false);
  LoadPictureHeader(state);
  SetGraphMode(kVgaHi);
  if (state.LookupRef <= 0) {
    PausePictureStore();
    return false;
  }
  if (PcxVersion(state) == 5) SetPictureColours(state);
  DrawPicture(state);
  // The picture is read: other programs may write to the store while it is shown.
  PausePictureStore();
  return true;
}

void ShowOutlinePicture(DisplayState& state, const std::string& outline) {
  AssignCut(state.SavedPictureName, state.PictureName, kWorkTextMax);
  AssignCut(state.PictureName, outline, kPictureNameMax);
  if (SourceOf(state).Find(ChunkKey(state.PictureName, 0)) <= 0) {
    // Without an outline version the picture itself is printed, as for a name whose outline
    // name is the name itself.
    pc::Tell(state.Notes, "outline picture \"" + state.PictureName +
                              "\" is not in the picture store; printing \"" +
                              state.SavedPictureName + "\" itself");
    AssignCut(state.PictureName, state.SavedPictureName, kPictureNameMax);
  }
  LoadAndDrawPicture(state);
}
