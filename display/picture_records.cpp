/*
 * Cuts a PCX file into fixed-size records and serves them from memory. Add passes the file through
 * CutIntoChunks and stores each record under its ChunkKey. Find turns such a key into a reference
 * counted from 1, leaving 0 for "none", and Read turns the reference back into the record.
 */
#include "display/picture_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/pcx.h"
#include "platform/bytes.h"

std::string ChunkKey(const std::string& name, int32_t chunk_no) {
  char number[16];
  std::snprintf(number, sizeof number, "%6ld", long(chunk_no));
  std::string key = name + "/" + number;
  // With a name of up to 13 characters nothing is cut; a longer one pushes chunk digits off the
  // end, so keys can coincide.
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
  // Rounds up: 1025 bytes after the header give 2 chunks, a bare header gives 0.
  const size_t chunks = (data + kChunkBytes - 1) / kChunkBytes;
  std::memcpy(&head[kTrailerOffset], kTrailerMagic, 4);
  pc::StoreU32(&head[kTrailerSizeOffset], uint32_t(pcx_file.size()));
  pc::StoreU32(&head[kTrailerChunksOffset], uint32_t(chunks));
  records.push_back(head);
  for (size_t c = 0; c < chunks; ++c) {
    PictureRecord r = blank();
    const size_t from = kPcxHeaderBytes + c * kChunkBytes;
    // The last chunk may be short; the rest of its record keeps the zeros from `blank`.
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
      // Replacing in place keeps the record's position, so references already given out by Find
      // still lead to this key.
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
  // Zero and negative references are refused before the cast to size_t.
  if (ref < 1 || size_t(ref) > records_.size()) return false;
  dest = records_[size_t(ref) - 1].second;
  return true;
}
