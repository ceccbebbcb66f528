#include "display/picture_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "clock/clock_bracket.h"
#include "display/pcx.h"
#include "platform/exit_hooks.h"
#include "platform/vga.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"
#include "store/names.h"
#include "store/writer_file.h"

namespace {

store::KeyedFile PictureStoreHandle = nullptr;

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
  const int32_t length = store::RecordLength(PictureStoreHandle);
  if (length == kPictureRecordLength || length <= 0) {
    store::ReadRecord(PictureStoreHandle, ref, dest.data(), false);
    return;
  }
  // Another keyed file under the store's name, with records of another length: the engine reads
  // whole records, so read into a buffer of that size and keep what fits ours.
  std::vector<uint8_t> record(static_cast<size_t>(length));
  store::ReadRecord(PictureStoreHandle, ref, record.data(), false);
  dest.fill(0);
  std::memcpy(dest.data(), record.data(), std::min(record.size(), dest.size()));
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

bool OpenPictureStoreNamed(const std::string& name, bool read_only) {
  ClockBracket bracket;
  store::OpenKeyedFile(PictureStoreHandle, name, read_only, false, false, false);
  return store::StoreOk;
}

store::KeyedFile PictureStoreFile() { return PictureStoreHandle; }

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
  const uint16_t total = uint16_t(state.PcxHeader[pcx::kPlanesOffset] *
                                  pcx::ReadLe16(&state.PcxHeader[pcx::kBytesPerLineOffset]));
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

// --- whole pictures ------------------------------------------------------------------------------

namespace {

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool HasSizeTrailer(const PictureRecord& head) {
  return std::memcmp(&head[kTrailerOffset], kTrailerMagic, 4) == 0;
}

// Bounds a picture written by another program: 32 MB of chunks is far beyond any VGA picture.
constexpr uint32_t kMaxChunks = 32768;

struct Entry {
  int key_number;
  std::string key;
  int32_t ref;
};

// Every index entry of picture `name`: its chunk keys in index 1 and its name in index 2.
bool CollectEntries(store::KeyedFile file, const std::string& name, std::vector<Entry>& out) {
  const std::string prefix = name + "/";
  std::string key = prefix;
  store::RecordRef ref = 0;
  store::SeekKey(file, 1, ref, key);
  while (store::StoreOk && key.compare(0, prefix.size(), prefix) == 0) {
    out.push_back({1, key, ref});
    store::NextKeyEntry(file, 1, ref, key);
  }
  if (!store::StoreOk && store::StoreError != store::status::kNoKeyAtOrAfter &&
      store::StoreError != store::status::kEndOfIndex) {
    return false;
  }
  std::string name_key = name.substr(0, kNameKeyLength);
  const std::string wanted = name_key;
  ref = 0;
  store::SeekKey(file, 2, ref, name_key);
  while (store::StoreOk && name_key == wanted) {
    out.push_back({2, name_key, ref});
    store::NextKeyEntry(file, 2, ref, name_key);
  }
  return store::StoreOk || store::StoreError == store::status::kNoKeyAtOrAfter ||
         store::StoreError == store::status::kEndOfIndex;
}

std::string StoreProblem(const std::string& store_name, int16_t code) {
  return "the picture store " + store_name + ": " + store::WriterStatusText(code) + " (" +
         std::to_string(code) + ")";
}

// Opens the store with the engine, read-only, checks that it is a picture store and gathers the
// picture's entries; the handle is closed again before the writer takes the files.
bool FindEntries(const std::string& store_name, const std::string& name,
                 std::vector<Entry>& entries, std::string* error) {
  ClockBracket bracket;
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, store_name, true, false, false, false);
  if (!store::StoreOk) return Fail(error, StoreProblem(store_name, store::StoreError));
  bool ok = true;
  if (store::RecordLength(file) != kPictureRecordLength || store::KeyCount(file) < 2 ||
      store::KeyLength(file, 1) != int(kChunkKeyLength)) {
    ok = Fail(error, store_name + " is not a picture store (record length " +
                         std::to_string(store::RecordLength(file)) + ", " +
                         std::to_string(store::KeyCount(file)) +
                         " indexes; needed: 1039 and a first index of 20 characters)");
  } else if (!CollectEntries(file, name, entries)) {
    ok = Fail(error, StoreProblem(store_name, store::StoreError));
  }
  store::CloseKeyedFile(file);
  return ok;
}

// Removes `entries` and their records inside the writer's open transaction.
int16_t RemoveEntries(store::KeyedFileWriter& w, const std::vector<Entry>& entries) {
  std::vector<int32_t> refs;
  for (const Entry& e : entries) {
    if (int16_t code = w.DeleteKey(e.key_number, e.key, e.ref)) return code;
    if (std::find(refs.begin(), refs.end(), e.ref) == refs.end()) refs.push_back(e.ref);
  }
  for (int32_t ref : refs) {
    if (int16_t code = w.DeleteRecord(ref)) return code;
  }
  return 0;
}

}  // namespace

bool ReadStoredHeader(const std::string& name, StoredPicture& out, std::string* error) {
  out = StoredPicture();
  int32_t ref = 0;
  FindPictureRecord(1, ChunkKey(name, 0), ref);
  if (ref <= 0) {
    return Fail(error, "picture \"" + name + "\" is not in the picture store");
  }
  PictureRecord head{};
  ReadPictureRecord(ref, head);
  if (!store::StoreOk) {
    return Fail(error, "chunk 0 of picture \"" + name + "\" cannot be read: " +
                           store::StatusText(store::StoreError));
  }
  out.header = pcx::ParseHeader(&head[kChunkDataOffset]);
  if (out.header.manufacturer != pcx::kManufacturer || out.header.encoding != pcx::kEncodingRle) {
    return Fail(error, "picture \"" + name + "\" does not start with a PCX header");
  }
  if (HasSizeTrailer(head)) {
    out.exact_size = true;
    out.chunks = pcx::ReadLe32(&head[kTrailerChunksOffset]);
    const uint32_t size = pcx::ReadLe32(&head[kTrailerSizeOffset]);
    // A trailer that contradicts itself is not trusted.
    if (out.chunks > kMaxChunks || size < kPcxHeaderBytes ||
        size > kPcxHeaderBytes + uint64_t(out.chunks) * kChunkBytes ||
        size <= kPcxHeaderBytes + uint64_t(out.chunks == 0 ? 0 : out.chunks - 1) * kChunkBytes) {
      out.exact_size = false;
    } else {
      out.size = size;
    }
  }
  if (!out.exact_size) {
    out.chunks = 0;
    for (uint32_t c = 1; c <= kMaxChunks; ++c) {
      FindPictureRecord(1, ChunkKey(name, int32_t(c)), ref);
      if (ref <= 0) break;
      out.chunks = c;
    }
    out.size = kPcxHeaderBytes + size_t(out.chunks) * kChunkBytes;
  }
  out.file.assign(&head[kChunkDataOffset], &head[kChunkDataOffset] + kPcxHeaderBytes);
  return true;
}

bool ReadStoredPicture(const std::string& name, StoredPicture& out, std::string* error) {
  if (!ReadStoredHeader(name, out, error)) return false;
  out.file.resize(out.size);
  PictureRecord record{};
  for (uint32_t c = 1; c <= out.chunks; ++c) {
    int32_t ref = 0;
    FindPictureRecord(1, ChunkKey(name, int32_t(c)), ref);
    if (ref <= 0) {
      return Fail(error, "chunk " + std::to_string(c) + " of picture \"" + name +
                             "\" is missing from the picture store");
    }
    ReadPictureRecord(ref, record);
    if (!store::StoreOk) {
      return Fail(error, "chunk " + std::to_string(c) + " of picture \"" + name +
                             "\" cannot be read: " + store::StatusText(store::StoreError));
    }
    const size_t from = kPcxHeaderBytes + size_t(c - 1) * kChunkBytes;
    const size_t n = std::min(kChunkBytes, out.file.size() - from);
    std::memcpy(out.file.data() + from, &record[kChunkDataOffset], n);
  }
  return true;
}

bool ListPictureNames(std::vector<std::string>& names, std::string* error) {
  ClockBracket bracket;
  names.clear();
  store::RecordRef ref = 0;
  std::string key;
  store::ResetKeyCursor(PictureStoreHandle, 1);
  store::NextKeyEntry(PictureStoreHandle, 1, ref, key);
  while (store::StoreOk) {
    const size_t slash = key.rfind('/');
    names.push_back(slash == std::string::npos ? key : key.substr(0, slash));
    const std::string& name = names.back();
    std::string next = name + "0";
    store::SeekKey(PictureStoreHandle, 1, ref, next);
    // The seek must move past the picture; a damaged index that keeps answering the same
    // picture ends the listing instead of looping.
    if (store::StoreOk && next.compare(0, name.size() + 1, name + "/") == 0) {
      return Fail(error, "the picture index is damaged near \"" + next + "\"");
    }
    key = next;
  }
  if (store::StoreError != store::status::kNoKeyAtOrAfter &&
      store::StoreError != store::status::kEndOfIndex) {
    return Fail(error, std::string("the picture index cannot be read: ") +
                           store::StatusText(store::StoreError));
  }
  return true;
}

bool CreatePictureStoreNamed(const std::string& store_name, std::string* error) {
  ClockBracket bracket;
  const store::KeySpec keys[2] = {{uint8_t(kChunkKeyLength), 0}, {uint8_t(kNameKeyLength), 1}};
  store::CreateKeyedFile(store_name, kPictureRecordLength, 2, keys);
  if (!store::StoreOk) return Fail(error, StoreProblem(store_name, store::StoreError));
  return true;
}

// Commits when every step of the transaction succeeded, else gives it up; closes the writer
// either way and returns the first failure's code.
static int16_t EndTransaction(store::KeyedFileWriter& w, int16_t code) {
  if (code == 0) {
    code = w.Commit();
  } else if (w.InTransaction()) {
    w.Abort();
  }
  const int16_t close_code = w.IsOpen() ? w.Close() : int16_t(0);
  return code == 0 ? close_code : code;
}

bool ReplacePicture(const std::string& store_name, const std::string& name,
                    const std::vector<uint8_t>& pcx_file, bool* created, std::string* error) {
  return ReplacePictures(store_name, {{name, pcx_file}}, created, error);
}

bool ReplacePictures(const std::string& store_name, const std::vector<PictureFile>& pictures,
                     bool* created, std::string* error) {
  if (created) *created = false;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& name = pictures[i].name;
    if (name.empty() || name.size() > kPictureNameKeyMax) {
      return Fail(error, "picture name \"" + name + "\" must have 1 to 13 characters");
    }
    if (pictures[i].pcx_file.size() < kPcxHeaderBytes) {
      return Fail(error, "picture \"" + name + "\": the PCX file is shorter than its header");
    }
    for (size_t j = 0; j < i; ++j) {
      if (pictures[j].name == name) return Fail(error, "picture \"" + name + "\" is given twice");
    }
  }
  if (!store::DosFileExists(store::DeriveFileNames(store_name).data)) {
    if (!CreatePictureStoreNamed(store_name, error)) return false;
    if (created) *created = true;
  }
  std::vector<Entry> old_entries;
  for (const PictureFile& picture : pictures) {
    if (!FindEntries(store_name, picture.name, old_entries, error)) {
      if (error) *error += "; the store is unchanged";
      return false;
    }
  }

  ClockBracket bracket;
  store::KeyedFileWriter w;
  int16_t code = w.Open(store_name);
  if (code == 0) code = w.Begin();
  if (code == 0) code = RemoveEntries(w, old_entries);
  for (const PictureFile& picture : pictures) {
    const std::vector<PictureRecord> chunks = CutIntoChunks(picture.name, picture.pcx_file);
    for (size_t i = 0; code == 0 && i < chunks.size(); ++i) {
      store::RecordRef ref = 0;
      code = w.AddRecord(chunks[i], ref);
      if (code == 0) code = w.InsertKey(1, ChunkKey(picture.name, int32_t(i)), ref);
      if (code == 0) code = w.InsertKey(2, picture.name.substr(0, kNameKeyLength), ref);
    }
  }
  code = EndTransaction(w, code);
  if (code != 0) return Fail(error, StoreProblem(store_name, code) + "; the store is unchanged");
  return true;
}

bool DeletePicture(const std::string& store_name, const std::string& name, bool* found,
                   std::string* error) {
  if (found) *found = false;
  if (!store::DosFileExists(store::DeriveFileNames(store_name).data)) {
    return Fail(error, "there is no picture store " + store_name);
  }
  std::vector<Entry> entries;
  if (!FindEntries(store_name, name, entries, error)) {
    if (error) *error += "; the store is unchanged";
    return false;
  }
  if (entries.empty()) return true;
  if (found) *found = true;
  ClockBracket bracket;
  store::KeyedFileWriter w;
  int16_t code = w.Open(store_name);
  if (code == 0) code = w.Begin();
  if (code == 0) code = RemoveEntries(w, entries);
  code = EndTransaction(w, code);
  if (code != 0) return Fail(error, StoreProblem(store_name, code) + "; the store is unchanged");
  return true;
}
