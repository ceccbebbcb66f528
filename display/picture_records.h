#pragma once
// The picture store "ZIM20107" and the picture reader that decodes a stored PCX straight into the
// VGA planes.
//
// A picture is its PCX file cut into chunks of 1024 bytes, one record per chunk, found through
// index 1 by `ChunkKey`(name, n). Chunk 0 carries the 128-byte PCX header; chunks 1, 2, ... carry
// the file from its byte 128 on, without gaps.
//
// PictureChunkRecord (1039 bytes):
//
//   OFFSET  SIZE  FIELD
//   0       15    picture name as a counted string (length byte, then up to 14 characters,
//                 zero-padded); not read by the display, filled by zimtool so that every
//                 record tells which picture it belongs to
//   15      1024  one chunk of the PCX file
//
// In chunk 0 only the first 128 data bytes (the PCX header) are read by the display. Pictures
// written by zimtool use the rest for a trailer that keeps the exact file size, so an export
// gives back the file byte for byte:
//
//   OFFSET (in the record)  SIZE  FIELD
//   143                     4     "ZPCX"
//   147                     4     size of the PCX file in bytes (u32)
//   151                     4     number of chunks after chunk 0 (u32)
//
// Indexes:
//   1  20 characters, unique      `ChunkKey`: name, "/", chunk number right-aligned in 6, cut to 20
//   2  15 characters, duplicates  the picture name, for every chunk record: zimtool finds all
//                                 records of a picture through it when it replaces or deletes one
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/display_state.h"

constexpr const char* kPictureStoreName = "ZIM20107";
constexpr int32_t kPictureRecordLength = 1039;
constexpr size_t kChunkNameOffset = 0;
constexpr size_t kChunkNameMax = 14;
constexpr size_t kChunkDataOffset = 15;
constexpr size_t kChunkKeyLength = 20;
constexpr size_t kNameKeyLength = 15;
constexpr size_t kTrailerOffset = kChunkDataOffset + kPcxHeaderBytes;  // 143
constexpr size_t kTrailerSizeOffset = kTrailerOffset + 4;
constexpr size_t kTrailerChunksOffset = kTrailerOffset + 8;
constexpr char kTrailerMagic[4] = {'Z', 'P', 'C', 'X'};
static_assert(kChunkDataOffset + kChunkBytes == kPictureRecordSize);
static_assert(kPictureRecordLength == int32_t(kPictureRecordSize));

// Longest picture name whose chunk keys stay distinct: name + "/" + 6 digits fits 20.
constexpr size_t kPictureNameKeyMax = kChunkKeyLength - 7;

// The key of chunk `chunk_no` of picture `name`.
std::string ChunkKey(const std::string& name, int32_t chunk_no);

using PictureRecord = std::array<uint8_t, kPictureRecordSize>;

// Where the reader gets its chunk records: the open picture store, or records held in memory
// (tests, fuzzing).
class PictureRecordSource {
 public:
  virtual ~PictureRecordSource() = default;
  // The record of `key` in index 1, or 0 when there is none.
  virtual int32_t Find(const std::string& key) = 0;
  // Reads record `ref`; false when it cannot be read.
  virtual bool Read(int32_t ref, PictureRecord& dest) = 0;
};

// A picture's chunk records in memory, keyed like the store.
class MemoryPictureSource : public PictureRecordSource {
 public:
  void Add(const std::string& name, const std::vector<uint8_t>& pcx_file);
  void AddRecord(const std::string& key, const PictureRecord& record);
  int32_t Find(const std::string& key) override;
  bool Read(int32_t ref, PictureRecord& dest) override;
  int lookups = 0;  // how often Find was asked

 private:
  std::vector<std::pair<std::string, PictureRecord>> records_;
};

// Cuts a PCX file into the chunk records of picture `name` (chunk 0 first), with the name field
// and chunk 0's size trailer filled in. The file must hold at least the 128-byte header.
std::vector<PictureRecord> CutIntoChunks(const std::string& name,
                                         const std::vector<uint8_t>& pcx_file);
