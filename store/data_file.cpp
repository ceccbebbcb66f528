// The data file: its header and ReadRecord.
#include <cstring>

#include "platform/bytes.h"
#include "store/engine.h"
#include "store/engine_files.h"

namespace store {

namespace fmt = format;

// Fills descriptor 0, which stands for the data file itself; the key descriptors start at 1. A
// failed read returns before anything in the record or status_byte is changed. The status byte
// goes to the caller unjudged.
bool ReadDataHeader(KeyedFileRecord& file, uint8_t& status_byte) {
  uint8_t raw[fmt::kDataHeaderSize];
  if (!DosReadAt(file.data, 0, raw, sizeof raw)) return false;
  const fmt::DataHeader h = fmt::DecodeDataHeader(raw);
  KeyDescriptor& d = file.descriptors[0];
  d.free_head = h.free_head;
  d.free_count = h.free_count;
  d.used_count = h.used_count;
  d.slot_size = h.record_length;
  file.key_count = static_cast<uint8_t>(h.key_count);
  status_byte = h.status;
  return true;
}

// Writes status 0 whatever the file held before. The changed flag is cleared after the write
// succeeds, so a failed write leaves the header still marked as needing one.
bool WriteDataHeader(KeyedFileRecord& file) {
  const KeyDescriptor& d = file.descriptors[0];
  fmt::DataHeader h;
  h.free_head = d.free_head;
  h.free_count = d.free_count;
  h.used_count = d.used_count;
  h.record_length = d.slot_size;
  h.key_count = file.key_count;
  h.status = 0;
  uint8_t raw[fmt::kDataHeaderSize];
  fmt::EncodeDataHeader(h, raw);
  if (!DosWriteAt(file.data, 0, raw, sizeof raw)) return false;
  file.descriptors[0].header_changed = false;
  return true;
}

void ReadRecord(KeyedFile file, RecordRef ref, void* destination, bool /*unused*/) {
  Operation op(OperationKind::kOnHandle, file);
  if (!op.Entered()) return;
  const int32_t length = file->descriptors[0].slot_size;
  // Slot ref starts at ref * R; a negative ref or a slot beyond the file cannot be read whole.
  const int64_t offset = static_cast<int64_t>(ref) * length;
  if (ref < 0) {
    Fail(status::kShortRead);
    return;
  }
  // The 64-bit product matters for large files: ref 30,000,000 with 100-byte records starts at
  // 3,000,000,000, past the int32_t range. The destination must have room for a whole slot.
  DosReadAt(file->data, offset, destination, static_cast<uint32_t>(length));
}

int32_t RecordLength(KeyedFile file) {
  if (!IsOpenHandle(file)) return 0;
  return file->descriptors[0].slot_size;
}

int KeyCount(KeyedFile file) {
  if (!IsOpenHandle(file)) return 0;
  return file->key_count;
}

// Key numbers run from 1 to key_count; 0 would name the data file's descriptor, so it gives 0 like
// other numbers outside the range.
int KeyLength(KeyedFile file, int key_number) {
  if (!IsOpenHandle(file)) return 0;
  if (key_number < 1 || key_number > file->key_count) return 0;
  return file->descriptors[key_number].key_length;
}

}  // namespace store
