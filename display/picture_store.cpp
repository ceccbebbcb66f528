#include "display/picture_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "clock/store_access_bracket.h"
#include "store/status.h"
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

namespace {

// Why the picture store could not be had: the open's status, or an access refused because
// another program held the store; 0 while all is well. What the status belongs to: opening the
// store, creating a missing one, or opening one with a journal to replay that this user may
// only read.
int16_t PictureStoreProblemCode = 0;
enum class StoreStep : uint8_t { kOpen, kCreate, kReplay };
StoreStep PictureStoreProblemStep = StoreStep::kOpen;

void NoteStoreCall() {
  if (!store::StoreOk && store::IsInUse(store::StoreError)) {
    PictureStoreProblemCode = store::StoreError;
  } else if (store::IsInUse(PictureStoreProblemCode)) {
    PictureStoreProblemCode = 0;  // the store answered again
  }
}

}  // namespace

bool OpenPictureStore() {
  StoreAccessBracket bracket;
  PictureStoreProblemStep = StoreStep::kOpen;
  store::OpenKeyedFile(PictureStoreHandle, kPictureStoreName, store::kReadWrite,
                       store::kNotReadOnly2, store::kNoJournal, store::kNotShared);
  // Only a store without a data file is created. One whose files are there but cannot be
  // opened (damaged, another user's, in use, too little heap) stays exactly as it is.
  if (!store::StoreOk && store::StoreError == store::status::kFileNotFound) {
    if (!CreatePictureStore()) {
      PictureStoreProblemStep = StoreStep::kCreate;
      PictureStoreProblemCode = store::StoreError;
      return true;
    }
    store::OpenKeyedFile(PictureStoreHandle, kPictureStoreName, store::kReadWrite,
                         store::kNotReadOnly2, store::kNoJournal, store::kNotShared);
  }
  // The clock only reads: a store this user may read but not write (in a read-only folder, or
  // another user's files) is opened for reading. Only a journal left behind, which would need
  // writing to replay, keeps it out then.
  if (!store::StoreOk && (store::StoreError == store::status::kDosError ||
                          store::StoreError == store::status::kAccessNotAllowed)) {
    const int16_t writable_error = store::StoreError;
    store::OpenKeyedFile(PictureStoreHandle, kPictureStoreName, store::kReadOnly,
                         store::kNotReadOnly2, store::kNoJournal, store::kNotShared);
    if (!store::StoreOk && store::StoreError == store::status::kJournalOnReadOnly) {
      PictureStoreProblemStep = StoreStep::kReplay;
    } else if (!store::StoreOk) {
      store::StoreError = writable_error;
    }
  }
  PictureStoreProblemCode = store::StoreOk ? 0 : store::StoreError;
  if (store::StoreOk) {
    store::FlushKeyedFile(PictureStoreHandle);
    // The clock keeps the store open for hours and reads it only at the start: other programs
    // may write between the reads (the display pauses it again after each picture).
    store::PauseKeyedFile(PictureStoreHandle);
  }
  return true;
}

bool CreatePictureStore() {
  const store::KeySpec keys[2] = {{uint8_t(kChunkKeyLength), 0}, {uint8_t(kNameKeyLength), 1}};
  // Another program may have created it a moment ago; then it is there, which is what counts.
  store::CreateNewKeyedFile(kPictureStoreName, kPictureRecordLength, 2, keys);
  if (!store::StoreOk && store::StoreError == store::status::kFileExists) store::ResetStatus();
  return store::StoreOk;
}

void PausePictureStore() {
  if (PictureStoreHandle == nullptr) return;
  StoreAccessBracket bracket;
  store::PauseKeyedFile(PictureStoreHandle);
}

std::string PictureStoreProblem(const std::string& folder) {
  const int16_t code = PictureStoreProblemCode;
  if (code == 0) return {};
  const std::string status =
      std::string(store::StatusText(code)) + " (" + std::to_string(code) + ")";
  const std::string store_name = kPictureStoreName;
  switch (code) {
    case store::status::kNotInitialised:  // the page buffers did not fit: StoreStartup failed
    case store::status::kTooFewBuffers:
    case store::status::kNoDescriptorMemory:
    case store::status::kNoOpenMemory:
      return "the heap budget is too small for the picture store " + store_name + ": " + status +
             "; give the program a larger ZIM_HEAP_BYTES";
    default: break;
  }
  switch (PictureStoreProblemStep) {
    case StoreStep::kCreate:
      return "there is no picture store " + store_name + " (.DAT/.DIX) in " + folder +
             ", and it cannot be created there: " + status +
             (code == store::status::kDosError || code == store::status::kAccessNotAllowed
                  ? ", as when the folder is read-only for this user"
                  : "") +
             "; make one where this user may write (zimtool picture import NAME FILE), or run "
             "the clock in a folder that holds one";
    case StoreStep::kReplay:
      return "the picture store " + store_name + " (.DAT/.DIX) in " + folder +
             " holds a journal left by a program that ended in the middle of a change, and this "
             "user may only read the store, so it cannot be replayed: " +
             status + "; run zimtool recover " + store_name + " as a user who may write it";
    case StoreStep::kOpen: break;
  }
  return "the picture store " + store_name + " (.DAT/.DIX) in " + folder +
         " cannot be opened: " + status +
         "; its files are left as they are (examine them with "
         "zimtool check " +
         store_name + ", repair with zimtool recover " + store_name + ")";
}

bool ClosePictureStore() {
  StoreAccessBracket bracket;
  store::CloseKeyedFile(PictureStoreHandle);
  return store::StoreOk;
}

void ReadPictureRecord(int32_t ref, PictureRecord& dest) {
  StoreAccessBracket bracket;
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
  StoreAccessBracket bracket;
  ref = 0;
  store::ResetKeyCursor(PictureStoreHandle, key_no);
  store::LookupKey(PictureStoreHandle, key_no, ref, key);
  NoteStoreCall();
  // Any failure (not found, no store, damaged index) is a miss for the display.
  if (!store::StoreOk) ref = 0;
}

void ResetPictureIndex(int16_t key_no) {
  StoreAccessBracket bracket;
  store::ResetKeyCursor(PictureStoreHandle, key_no);
}

bool PictureStoreIsOpen() { return PictureStoreHandle != nullptr; }

bool OpenPictureStoreNamed(const std::string& name, bool read_only) {
  StoreAccessBracket bracket;
  store::OpenKeyedFile(PictureStoreHandle, name, read_only, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  return store::StoreOk;
}

store::KeyedFile PictureStoreFile() { return PictureStoreHandle; }

PictureRecordSource& PictureStoreSource() {
  static StoreSource source;
  return source;
}

pc::Result<std::vector<std::string>> ListPictureNames() {
  StoreAccessBracket bracket;
  store::KeyedFile file = PictureStoreFile();
  std::vector<std::string> names;
  store::RecordRef ref = 0;
  std::string key;
  store::ResetKeyCursor(file, 1);
  store::NextKeyEntry(file, 1, ref, key);
  while (store::StoreOk) {
    const size_t slash = key.rfind('/');
    names.push_back(slash == std::string::npos ? key : key.substr(0, slash));
    const std::string& name = names.back();
    std::string next = name + "0";
    store::SeekKey(file, 1, ref, next);
    // The seek must move past the picture; a damaged index that keeps answering the same
    // picture ends the listing instead of looping.
    if (store::StoreOk && next.compare(0, name.size() + 1, name + "/") == 0) {
      return pc::Failure("the picture index is damaged near \"" + next + "\"");
    }
    key = next;
  }
  if (store::StoreError != store::status::kNoKeyAtOrAfter &&
      store::StoreError != store::status::kEndOfIndex) {
    return pc::Failure(std::string("the picture index cannot be read: ") +
                       store::StatusText(store::StoreError));
  }
  return names;
}
