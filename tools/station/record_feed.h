#pragma once
// The records of an ADIF file in slices, for an import that reads the file front to back while
// it works: read on a thread of their own a few slices ahead (so the reading never runs far
// ahead of the import and the file never lies in memory whole), or else, on one processor or
// with no thread to be had, when asked for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/workers.h"
#include "tools/station/adif.h"
#include "tools/station/adif_contact.h"

namespace station {

// Records handed on at a time by the reading, and slices the reading may be ahead.
constexpr size_t kSlice = 4096;
constexpr size_t kSlicesAhead = 6;

// The records of a slice of the file as the reading hands them on: each record's fields copied
// out of the reader's window (names, types and data, one after another in `bytes`), so that the
// contacts can be read from them on all processors while the file is read on.
struct RecordSlice {
  struct Field {
    uint32_t name_at, name_size, type_at, type_size, data_at, data_size;
  };
  struct Record {
    size_t number = 0;
    size_t first_field = 0;
    size_t field_count = 0;
    std::string error;  // why the reader could not read it whole; empty when it could
  };
  std::string bytes;
  std::vector<Field> fields;
  std::vector<Record> records;

  size_t size() const { return records.size(); }
  void clear();
  void Add(const AdifRecord& r);
  // The fields of record `i` as the reader gave them, into `out`.
  void FieldsOf(size_t i, std::vector<AdifField>& out) const;
};

// What the reading of an ADIF file gives besides its records: the own station's fields and what
// the header tells of the program that wrote the file, set before the first slice is handed on,
// and whether it was read as an ADIF file (`parsed`: ok, or why not), known once the reading has
// ended.
struct AdifReading {
  std::string header_locator, header_call, first_locator, first_call;
  AdifOrigin origin;
  pc::Status parsed;
};

class RecordFeed {
 public:
  explicit RecordFeed(AdifSource& source);
  ~RecordFeed() { Stop(); }
  RecordFeed(const RecordFeed&) = delete;
  RecordFeed& operator=(const RecordFeed&) = delete;

  // The next slice; false at the end of the file (then reading() is complete). Throws what the
  // reading threw (std::bad_alloc).
  bool Next(RecordSlice& slice);
  // The rest of the file is not needed.
  void Stop();
  const AdifReading& reading() const { return reading_; }

 private:
  // Reads records into `slice` until it holds kSlice; false once the file has ended.
  bool ReadSlice(RecordSlice& slice);
  void OwnFields(std::span<const AdifField> header, std::span<const AdifField> first);

  AdifReader reader_;
  AdifReading reading_;
  bool any_record_ = false;
  bool done_ = false;
  pc::Handoff<RecordSlice> slices_;
  std::unique_ptr<pc::BackgroundTask> task_;
};

}  // namespace station
