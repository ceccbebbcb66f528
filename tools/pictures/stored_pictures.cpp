#include "tools/pictures/stored_pictures.h"

#include <algorithm>
#include <cstring>

#include "clock/store_access_bracket.h"
#include "display/pcx.h"
#include "display/picture_store.h"
#include "platform/bytes.h"
#include "store/dos_file.h"
#include "store/names.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"

namespace {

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
  if (code == store::status::kAccessNotAllowed) {
    return "the picture store " + store_name +
           " cannot be written: its files or its folder are "
           "read-only for this user (" +
           std::to_string(code) + ")";
  }
  if (store::IsInUse(code)) {
    return "the picture store " + store_name + " is in use: " + store::StatusText(code) + " (" +
           std::to_string(code) + "); try again when it has finished";
  }
  return "the picture store " + store_name + ": " + store::WriterStatusText(code) + " (" +
         std::to_string(code) + ")";
}

// Opens the store with the engine, read-only, checks that it is a picture store and gathers the
// picture's entries; the handle is closed again before the writer changes the files. Runs while
// the writer holds the store, so the entries are those the transaction starts from.
// A failure is told with its message only: its caller reports it as no store status of its own.
pc::Status FindEntries(const std::string& store_name, const std::string& name,
                       std::vector<Entry>& entries) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, store_name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) return pc::Failure(StoreProblem(store_name, store::StoreError));
  pc::Status found;
  if (store::RecordLength(file) != kPictureRecordLength || store::KeyCount(file) < 2 ||
      store::KeyLength(file, 1) != int(kChunkKeyLength)) {
    found = pc::Failure(store_name + " is not a picture store (record length " +
                        std::to_string(store::RecordLength(file)) + ", " +
                        std::to_string(store::KeyCount(file)) +
                        " indexes; needed: 1039 and a first index of 20 characters)");
  } else if (!CollectEntries(file, name, entries)) {
    found = pc::Failure(StoreProblem(store_name, store::StoreError));
  }
  store::CloseKeyedFile(file);
  return found;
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

pc::Result<StoredPicture> ReadStoredHeader(const std::string& name) {
  StoredPicture out;
  int32_t ref = 0;
  FindPictureRecord(1, ChunkKey(name, 0), ref);
  if (ref <= 0) return pc::Failure("picture \"" + name + "\" is not in the picture store");
  PictureRecord head{};
  ReadPictureRecord(ref, head);
  if (!store::StoreOk) {
    return pc::Failure("chunk 0 of picture \"" + name +
                       "\" cannot be read: " + store::StatusText(store::StoreError));
  }
  out.header = pcx::ParseHeader(&head[kChunkDataOffset]);
  if (out.header.manufacturer != pcx::kManufacturer || out.header.encoding != pcx::kEncodingRle) {
    return pc::Failure("picture \"" + name + "\" does not start with a PCX header");
  }
  if (HasSizeTrailer(head)) {
    out.exact_size = true;
    out.chunks = pc::LoadU32(&head[kTrailerChunksOffset]);
    const uint32_t size = pc::LoadU32(&head[kTrailerSizeOffset]);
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
  return out;
}

pc::Result<StoredPicture> ReadStoredPicture(const std::string& name) {
  pc::Result<StoredPicture> header = ReadStoredHeader(name);
  if (!header.ok()) return header;
  StoredPicture out = std::move(header).value();
  out.file.resize(out.size);
  PictureRecord record{};
  for (uint32_t c = 1; c <= out.chunks; ++c) {
    int32_t ref = 0;
    FindPictureRecord(1, ChunkKey(name, int32_t(c)), ref);
    if (ref <= 0) {
      return pc::Failure("chunk " + std::to_string(c) + " of picture \"" + name +
                         "\" is missing from the picture store");
    }
    ReadPictureRecord(ref, record);
    if (!store::StoreOk) {
      return pc::Failure("chunk " + std::to_string(c) + " of picture \"" + name +
                         "\" cannot be read: " + store::StatusText(store::StoreError));
    }
    const size_t from = kPcxHeaderBytes + size_t(c - 1) * kChunkBytes;
    const size_t n = std::min(kChunkBytes, out.file.size() - from);
    std::memcpy(out.file.data() + from, &record[kChunkDataOffset], n);
  }
  return out;
}

pc::Status CreatePictureStoreNamed(const std::string& store_name) {
  StoreAccessBracket bracket;
  const store::KeySpec keys[2] = {{uint8_t(kChunkKeyLength), 0}, {uint8_t(kNameKeyLength), 1}};
  store::CreateKeyedFile(store_name, kPictureRecordLength, 2, keys);
  if (!store::StoreOk) {
    return pc::Failure(StoreProblem(store_name, store::StoreError), store::StoreError);
  }
  return pc::Status();
}

// Commits when every step of the transaction succeeded, else gives it up, and closes the writer
// either way; then reports truly. A failure before the change was made: "the store is
// unchanged" only when the writer says the files are as they were, otherwise its journal is left
// for recover. A failure once the change was complete (the disk did not confirm the commit's
// last step, or closing the files or removing the emptied journal failed) is no failure of the
// change: ok, with a note saying "done, but ...".
static pc::Status Finish(const std::string& store_name, store::KeyedFileWriter& w, int16_t code,
                         const std::string& what_is_in, const pc::Diagnostics& notes) {
  bool change_made = false;
  if (code == 0) {
    code = w.Commit();
    change_made = code == 0 || code == store::writer_status::kChangeMadeUnconfirmed;
  } else if (w.InTransaction()) {
    w.Abort();
  }
  const int16_t close_code = w.IsOpen() ? w.Close() : int16_t(0);
  if (change_made) {
    const int16_t trouble = code != 0 ? code : close_code;
    if (trouble != 0) {
      pc::Tell(notes, "done, but " +
                          std::string(code != 0 ? "the disk did not confirm the change's last step"
                                                : "closing the picture store afterwards failed") +
                          ": " + store::WriterStatusText(trouble) + " (" + std::to_string(trouble) +
                          "); " + what_is_in);
    }
    return pc::Status();
  }
  if (code == 0) code = close_code;
  if (code == 0) return pc::Status();
  return pc::Failure(
      StoreProblem(store_name, code) +
          (w.FilesUnchanged() ? "; the store is unchanged" : "; run zimtool recover " + store_name),
      code);
}

pc::Status ReplacePicture(const std::string& store_name, const std::string& name,
                          const std::vector<uint8_t>& pcx_file, bool* created,
                          const pc::Diagnostics& notes) {
  return ReplacePictures(store_name, {{name, pcx_file}}, created, notes);
}

// Stores `pictures` in one transaction. With `keep_existing`, a picture whose name the store
// already holds (as read under the writer's hold) is left as it is and the new one skipped;
// otherwise it is replaced. `written` counts the pictures stored.
static pc::Status WritePictures(const std::string& store_name,
                                const std::vector<PictureFile>& pictures, bool keep_existing,
                                size_t* written, bool* created, const pc::Diagnostics& notes) {
  if (written) *written = 0;
  if (created) *created = false;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& name = pictures[i].name;
    if (name.empty() || name.size() > kPictureNameKeyMax) {
      return pc::Failure("picture name \"" + name + "\" must have 1 to 13 characters");
    }
    if (pictures[i].pcx_file.size() < kPcxHeaderBytes) {
      return pc::Failure("picture \"" + name + "\": the PCX file is shorter than its header");
    }
    for (size_t j = 0; j < i; ++j) {
      if (pictures[j].name == name) return pc::Failure("picture \"" + name + "\" is given twice");
    }
  }
  StoreAccessBracket bracket;
  if (!store::DosFileExists(store::DeriveFileNames(store_name).data)) {
    const store::KeySpec keys[2] = {{uint8_t(kChunkKeyLength), 0}, {uint8_t(kNameKeyLength), 1}};
    store::CreateNewKeyedFile(store_name, kPictureRecordLength, 2, keys);
    if (store::StoreOk) {
      if (created) *created = true;
    } else if (store::StoreError !=
               store::status::kFileExists) {  // exists: made by another program
      return pc::Failure(StoreProblem(store_name, store::StoreError), store::StoreError);
    }
  }
  // The writer holds the store from here on; the old entries are read under its hold.
  store::KeyedFileWriter w;
  int16_t code = w.Open(store_name);
  std::vector<Entry> old_entries;
  std::vector<const PictureFile*> to_write;
  for (const PictureFile& picture : pictures) {
    const size_t found_before = old_entries.size();
    if (code == 0) {
      if (const pc::Status found = FindEntries(store_name, picture.name, old_entries);
          !found.ok()) {
        w.Close();
        return pc::Failure(found.message() + "; the store is unchanged");
      }
    }
    if (keep_existing && old_entries.size() != found_before) {
      old_entries.resize(found_before);
    } else {
      to_write.push_back(&picture);
    }
  }
  if (code == 0) code = w.Begin();
  if (code == 0) code = RemoveEntries(w, old_entries);
  for (const PictureFile* written_picture : to_write) {
    const PictureFile& picture = *written_picture;
    const std::vector<PictureRecord> chunks = CutIntoChunks(picture.name, picture.pcx_file);
    for (size_t i = 0; code == 0 && i < chunks.size(); ++i) {
      store::RecordRef ref = 0;
      code = w.AddRecord(chunks[i], ref);
      if (code == 0) code = w.InsertKey(1, ChunkKey(picture.name, int32_t(i)), ref);
      if (code == 0) code = w.InsertKey(2, picture.name.substr(0, kNameKeyLength), ref);
    }
  }
  pc::Status finished =
      Finish(store_name, w, code,
             to_write.size() == 1 ? "the new picture is in place" : "the new pictures are in place",
             notes);
  if (finished.ok() && written) *written = to_write.size();
  return finished;
}

pc::Status ReplacePictures(const std::string& store_name, const std::vector<PictureFile>& pictures,
                           bool* created, const pc::Diagnostics& notes) {
  return WritePictures(store_name, pictures, false, nullptr, created, notes);
}

pc::Status AddMissingPictures(const std::string& store_name,
                              const std::vector<PictureFile>& pictures, size_t& added) {
  return WritePictures(store_name, pictures, true, &added, nullptr, nullptr);
}

pc::Status DeletePicture(const std::string& store_name, const std::string& name, bool* found,
                         const pc::Diagnostics& notes) {
  if (found) *found = false;
  if (!store::DosFileExists(store::DeriveFileNames(store_name).data)) {
    return pc::Failure("there is no picture store " + store_name);
  }
  StoreAccessBracket bracket;
  store::KeyedFileWriter w;
  int16_t code = w.Open(store_name);
  std::vector<Entry> entries;
  if (code == 0) {
    if (const pc::Status found_entries = FindEntries(store_name, name, entries);
        !found_entries.ok()) {
      w.Close();
      return pc::Failure(found_entries.message() + "; the store is unchanged");
    }
  }
  if (code == 0 && entries.empty()) {
    w.Close();
    return pc::Status();
  }
  if (code == 0 && found) *found = true;
  if (code == 0) code = w.Begin();
  if (code == 0) code = RemoveEntries(w, entries);
  return Finish(store_name, w, code, "the picture is gone", notes);
}
