// The data file: its header and ReadRecord.
#include <cstring>

#include "platform/bytes.h"
#include "store/dos_layer.h"
#include "store/engine.h"

namespace store {

namespace fmt = format;

bool ReadDataHeader(KeyedFileRecord& file, uint8_t& status_byte) {
  uint8_t header[fmt::kDataHeaderSize];
  if (!DosReadAt(file.data, 0, header, sizeof header)) return false;
  KeyDescriptor& d = file.descriptors[0];
  d.free_head = pc::LoadS32(header + fmt::kDataFreeHead);
  d.free_count = pc::LoadS32(header + fmt::kDataFreeCount);
  d.used_count = pc::LoadS32(header + fmt::kDataUsedCount);
  d.slot_size = pc::LoadS32(header + fmt::kDataRecordLength);
  file.key_count = header[fmt::kDataKeyCount];  // only the low byte counts
  status_byte = header[fmt::kDataStatus];
  return true;
}

bool WriteDataHeader(KeyedFileRecord& file) {
  uint8_t header[fmt::kDataHeaderSize] = {};
  const KeyDescriptor& d = file.descriptors[0];
  pc::StoreS32(header + fmt::kDataFreeHead, d.free_head);
  pc::StoreS32(header + fmt::kDataFreeCount, d.free_count);
  pc::StoreS32(header + fmt::kDataUsedCount, d.used_count);
  pc::StoreS32(header + fmt::kDataRecordLength, d.slot_size);
  pc::StoreS32(header + fmt::kDataKeyCount, file.key_count);
  header[fmt::kDataStatus] = 0;
  if (!DosWriteAt(file.data, 0, header, sizeof header)) return false;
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

int KeyLength(KeyedFile file, int key_number) {
  if (!IsOpenHandle(file)) return 0;
  if (key_number < 1 || key_number > file->key_count) return 0;
  return file->descriptors[key_number].key_length;
}

}  // namespace store
