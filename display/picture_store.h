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

#include "display/pcx.h"
#include "display/show_picture.h"
#include "store/store.h"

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

// --- the picture store -----------------------------------------------------------------------
// Each brackets its store calls with the `ClockDisplayMode` rule, so the tick handler never
// draws on the text screen while the store works.

// Opens "ZIM20107", creating it empty first when it cannot be opened. Always true.
bool OpenPictureStore();
bool CreatePictureStore();  // runs only inside OpenPictureStore's bracket
bool ClosePictureStore();   // StoreOk after the close
void ReadPictureRecord(int32_t ref, PictureRecord& dest);
void FindPictureRecord(int16_t key_no, const std::string& key, int32_t& ref);
void ResetPictureIndex(int16_t key_no);
bool PictureStoreIsOpen();

// For tools: opens an existing picture store under another name (no create); StoreOk. The
// reader and the wrappers above then work on it until `ClosePictureStore`.
bool OpenPictureStoreNamed(const std::string& name, bool read_only);
// The handle of the open picture store (nullptr while none is open), for index walks.
store::KeyedFile PictureStoreFile();

// --- whole pictures, for tools ----------------------------------------------------------------

struct StoredPicture {
  pcx::HeaderInfo header;
  std::vector<uint8_t> file;  // the PCX file (ReadStoredPicture only)
  size_t size = 0;            // bytes of the PCX file, as ReadStoredPicture gives it
  uint32_t chunks = 0;        // chunks after chunk 0
  bool exact_size = false;    // the size trailer was there: `file` is the file byte for byte
};

// Chunk 0 of `name` in the open picture store, with its header checked (manufacturer 10,
// run-length encoding), and the file's size and chunk count; the file itself is not read (so a
// size claimed by the record costs nothing). False with a message naming the picture otherwise.
bool ReadStoredHeader(const std::string& name, StoredPicture& out, std::string* error);
// The whole PCX file of `name`: chunk 0's header and chunks 1..n. Without a size trailer (a
// picture written by another program) the chunks are taken until the first missing one and the
// file keeps the last chunk's padding.
bool ReadStoredPicture(const std::string& name, StoredPicture& out, std::string* error);

// The names of the pictures in the open picture store, in key order. Index 1 holds
// "NAME/chunk" keys, so one picture's keys stand together: after the first of them a seek to
// NAME + "0" ('/' + 1) jumps over the rest, one seek per picture.
bool ListPictureNames(std::vector<std::string>& names, std::string* error);

// Stores `pcx_file` as picture `name` in the keyed file `store_name`, replacing every record of
// a picture of that name, through the writer's journal in one transaction: afterwards the store
// holds either the old picture or the new one, never a mix. The store is created empty first
// when it does not exist (`created` tells). The picture store must not be open (the engine's
// handle would not see the change). The engine must be started.
bool ReplacePicture(const std::string& store_name, const std::string& name,
                    const std::vector<uint8_t>& pcx_file, bool* created, std::string* error);
// Several pictures in one transaction: afterwards the store holds all the new pictures or none.
struct PictureFile {
  std::string name;
  std::vector<uint8_t> pcx_file;
};
bool ReplacePictures(const std::string& store_name, const std::vector<PictureFile>& pictures,
                     bool* created, std::string* error);
// Removes every record and key of picture `name`, in one transaction. `found` tells whether
// there was anything to remove.
bool DeletePicture(const std::string& store_name, const std::string& name, bool* found,
                   std::string* error);
// Creates an empty picture store under `store_name` (record length 1039, the two indexes).
bool CreatePictureStoreNamed(const std::string& store_name, std::string* error);

// The store as a record source (what `DisplayState::Source` = nullptr means).
PictureRecordSource& PictureStoreSource();

// --- the picture reader ----------------------------------------------------------------------

// Finds chunk 0 of `PictureName`, copies and checks its header and starts a new byte stream.
// Not found: `LookupRef` 0 (-1 when its record cannot be read) and nothing else changes. Not a PCX (manufacturer 10, encoding 1):
// "Keine gültige PCX-Datei" on standard output and the program ends with exit code 0.
void LoadPictureHeader(DisplayState& state);
// The next byte of the stream in `CurrentByte`, fetching the next chunk when one is used up.
void NextPictureByte(DisplayState& state);
// Decodes one scan line (planes x bytes per line bytes) into `LineBuffer`.
void DecodeScanLine(DisplayState& state);
// Decodes the rows ymin .. min(ymax, LastLine) and writes each row plane by plane into video
// memory through the sequencer's map mask.
void DrawPicture(DisplayState& state);
// Loads the header's 16 colours: attribute registers i -> DAC i, border 0, DAC 8 -> 6 bits.
void SetPictureColours(const DisplayState& state);

// The header's version byte, as `ShowPicture` tests it.
inline uint8_t PcxVersion(const DisplayState& state) { return state.PcxHeader[1]; }
