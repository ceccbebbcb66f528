#include "display/picture_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "clock/zone_time.h"
#include "display/pcx.h"
#include "platform/exit_hooks.h"
#include "platform/vga.h"
#include "store/store.h"

namespace {

store::KeyedFile PictureStoreHandle = nullptr;

// The store-access bracket: the tick handler must not draw on the text screen while the store
// works. Brackets never nest, so one saved byte serves them all.
class ClockBracket {
 public:
  ClockBracket() {
    SavedClockDisplayMode = uint8_t(ClockDisplayMode);
    ClockDisplayMode = 0;
  }
  ~ClockBracket() { ClockDisplayMode = uint8_t(SavedClockDisplayMode); }
  ClockBracket(const ClockBracket&) = delete;
  ClockBracket& operator=(const ClockBracket&) = delete;
};

class StoreSource : public PictureRecordSource {
 public:
  int32_t Find(const std::string& key) override {
    int32_t ref = 0;
    ResetPictureIndex(1);
    FindPictureRecord(1, key, ref);
    return ref;
  }
  bool Read(int32_t ref, PictureRecord& dest) override {
    ReadPictureRecord(ref, dest);
    return store::StoreOk;
  }
};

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

std::string ChunkKey(const std::string& name, int32_t chunk_no) {
  char number[16];
  std::snprintf(number, sizeof number, "%6ld", long(chunk_no));
  std::string key = name + "/" + number;
  if (key.size() > kChunkKeyLength) key.resize(kChunkKeyLength);
  return key;
}

// --- in-memory records ---------------------------------------------------------------------------

std::vector<PictureRecord> CutIntoChunks(const std::string& name,
                                         const std::vector<uint8_t>& pcx_file) {
  std::vector<PictureRecord> records;
  if (pcx_file.size() < kPcxHeaderBytes) return records;
  auto blank = [&] {
    PictureRecord r{};
    const size_t n = std::min(name.size(), kChunkNameMax);
    r[kChunkNameOffset] = uint8_t(n);
    std::memcpy(&r[kChunkNameOffset + 1], name.data(), n);
    return r;
  };
  PictureRecord head = blank();
  std::memcpy(&head[kChunkDataOffset], pcx_file.data(), kPcxHeaderBytes);
  const size_t data = pcx_file.size() - kPcxHeaderBytes;
  const size_t chunks = (data + kChunkBytes - 1) / kChunkBytes;
  std::memcpy(&head[kTrailerOffset], kTrailerMagic, 4);
  pcx::WriteLe32(&head[kTrailerSizeOffset], uint32_t(pcx_file.size()));
  pcx::WriteLe32(&head[kTrailerChunksOffset], uint32_t(chunks));
  records.push_back(head);
  for (size_t c = 0; c < chunks; ++c) {
    PictureRecord r = blank();
    const size_t from = kPcxHeaderBytes + c * kChunkBytes;
    const size_t n = std::min(kChunkBytes, pcx_file.size() - from);
    std::memcpy(&r[kChunkDataOffset], pcx_file.data() + from, n);
    records.push_back(r);
  }
  return records;
}

void MemoryPictureSource::Add(const std::string& name, const std::vector<uint8_t>& pcx_file) {
  const std::vector<PictureRecord> chunks = CutIntoChunks(name, pcx_file);
  for (size_t i = 0; i < chunks.size(); ++i) AddRecord(ChunkKey(name, int32_t(i)), chunks[i]);
}

void MemoryPictureSource::AddRecord(const std::string& key, const PictureRecord& record) {
  for (auto& [k, r] : records_) {
    if (k == key) {
      r = record;
      return;
    }
  }
  records_.emplace_back(key, record);
}

int32_t MemoryPictureSource::Find(const std::string& key) {
  ++lookups;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].first == key) return int32_t(i + 1);
  }
  return 0;
}

bool MemoryPictureSource::Read(int32_t ref, PictureRecord& dest) {
  if (ref < 1 || size_t(ref) > records_.size()) return false;
  dest = records_[size_t(ref) - 1].second;
  return true;
}

// --- the picture store ---------------------------------------------------------------------------

bool OpenPictureStore() {
  ClockBracket bracket;
  store::OpenKeyedFile(PictureStoreHandle, kPictureStoreName, false, false, false, false);
  if (!store::StoreOk) {
    CreatePictureStore();
    store::OpenKeyedFile(PictureStoreHandle, kPictureStoreName, false, false, false, false);
    store::FlushKeyedFile(PictureStoreHandle);
  }
  return true;
}

bool CreatePictureStore() {
  const store::KeySpec keys[2] = {{uint8_t(kChunkKeyLength), 0}, {uint8_t(kNameKeyLength), 1}};
  store::CreateKeyedFile(kPictureStoreName, kPictureRecordLength, 2, keys);
  return store::StoreOk;
}

bool ClosePictureStore() {
  ClockBracket bracket;
  store::CloseKeyedFile(PictureStoreHandle);
  return store::StoreOk;
}

void ReadPictureRecord(int32_t ref, PictureRecord& dest) {
  ClockBracket bracket;
  store::ReadRecord(PictureStoreHandle, ref, dest.data(), false);
}

void FindPictureRecord(int16_t key_no, const std::string& key, int32_t& ref) {
  ClockBracket bracket;
  ref = 0;
  store::ResetKeyCursor(PictureStoreHandle, key_no);
  store::LookupKey(PictureStoreHandle, key_no, ref, key);
  // Any failure (not found, no store, damaged index) is a miss for the display.
  if (!store::StoreOk) ref = 0;
}

void ResetPictureIndex(int16_t key_no) {
  ClockBracket bracket;
  store::ResetKeyCursor(PictureStoreHandle, key_no);
}

bool PictureStoreIsOpen() { return PictureStoreHandle != nullptr; }

PictureRecordSource& PictureStoreSource() {
  static StoreSource source;
  return source;
}

// --- the picture reader --------------------------------------------------------------------------

void LoadPictureHeader(DisplayState& state) {
  PictureRecordSource& source = SourceOf(state);
  state.ChunkNo = 0;
  AssignCut(state.InputText, ChunkKey(state.PictureName, 0), kWorkTextMax);
  state.LookupRef = source.Find(state.InputText);
  if (state.LookupRef <= 0) return;
  if (!source.Read(state.LookupRef, state.RecordBuffer)) state.RecordBuffer.fill(0);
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
        std::memcpy(state.ChunkBuffer.data(), &state.RecordBuffer[kChunkDataOffset],
                    kChunkBytes);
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
  const pcx::HeaderInfo h = pcx::ParseHeader(state.PcxHeader.data());
  const uint16_t total = uint16_t(h.planes * h.bytes_per_line);
  // The fill position counts on past the buffer's end so a line wider than the buffer still
  // consumes all of its bytes (the next line starts where it should); only the bytes that fit
  // are kept.
  uint32_t pos = 0;
  while (pos < total) {
    NextPictureByte(state);
    if (state.CurrentByte >= pcx::kRunFlag) {
      const uint32_t count = state.CurrentByte - pcx::kRunFlag;
      NextPictureByte(state);
      if (pos < kLineBufferBytes) {
        const uint32_t n = std::min<uint32_t>(count, uint32_t(kLineBufferBytes) - pos);
        std::memset(&state.LineBuffer[pos], state.CurrentByte, n);
      }
      pos += count;
    } else {
      if (pos < kLineBufferBytes) state.LineBuffer[pos] = state.CurrentByte;
      ++pos;
    }
  }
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
