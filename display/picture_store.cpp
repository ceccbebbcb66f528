#include "display/picture_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "clock/clock_bracket.h"
#include "store/store.h"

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

}  // namespace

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
