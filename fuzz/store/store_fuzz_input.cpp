// One fuzz input through the store; see store_fuzz_input.h.
#include "fuzz/store/store_fuzz_input.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/heap.h"
#include "store/checker.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"

namespace {

// Splits one byte string into the data, index and journal files of a keyed store, then runs the
// checker, the engine and the writer over them. The input holds a length-prefixed data file, a
// length-prefixed journal and, as all that remains, the index. The journal is inspected and the
// files are checked before the open, because the open replays the journal and may change them.
// Read results are dropped; only new faults after the writer's run on a faultless store raise the
// trap.
void WriteFile(const std::filesystem::path& dir, const std::string& base, const char* extension,
               const uint8_t* data, size_t size) {
  const std::filesystem::path path = dir / (base + "." + extension);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Takes a u16 length and that many bytes (fewer if the input ends).
std::vector<uint8_t> Take(const uint8_t*& data, size_t& size) {
  // A single leftover byte cannot hold a length, so it is dropped and the parts after it come out
  // empty.
  if (size < 2) {
    size = 0;
    return {};
  }
  size_t n = pc::LoadU16(data);
  data += 2;
  size -= 2;
  // A length of 500 with 10 bytes left takes those 10, and nothing remains for the next part.
  if (n > size) n = size;
  std::vector<uint8_t> part(data, data + n);
  data += n;
  size -= n;
  return part;
}

// Up to `limit` steps in one direction; returns the keys met.
std::vector<std::string> Walk(store::KeyedFile file, int k, bool forward, int limit) {
  std::vector<std::string> keys;
  // Records are read only where their length makes sense to hold in memory.
  const int32_t length = store::RecordLength(file);
  // A length of zero or less, or above 1048576, leaves the buffer empty, which switches off the
  // reads below.
  std::vector<uint8_t> record(length > 0 && length <= (1 << 20) ? static_cast<size_t>(length) : 0);
  store::ResetKeyCursor(file, k);
  store::RecordRef ref = 0;
  std::string key;
  // The limit also ends a walk over a damaged index whose entries lead round in a circle.
  for (int i = 0; i < limit; ++i) {
    if (forward) {
      store::NextKeyEntry(file, k, ref, key);
    } else {
      store::PrevKeyEntry(file, k, ref, key);
    }
    if (!store::StoreOk) break;
    if (keys.size() < 8) keys.push_back(key);
    if (i < 16 && !record.empty()) store::ReadRecord(file, ref, record.data(), false);
  }
  return keys;
}

}  // namespace

void RunStoreFuzzInput(const std::filesystem::path& dir, const uint8_t* data, size_t size) {
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);  // once; later calls find it running
  if (!store::StoreOk && store::StoreError != store::status::kAlreadyInitialised) return;

  const std::vector<uint8_t> data_file = Take(data, size);
  const std::vector<uint8_t> journal = Take(data, size);
  const std::string name = (dir / "F").string();
  WriteFile(dir, "F", "DAT", data_file.data(), data_file.size());
  WriteFile(dir, "F", "DIX", data, size);
  // The folder is reused between inputs, so an earlier input's journal would otherwise be replayed
  // into this one's files.
  std::filesystem::remove(dir / "F.DIA");
  if (!journal.empty()) WriteFile(dir, "F", "DIA", journal.data(), journal.size());

  store::JournalSummary journal_summary;
  store::InspectJournal(name, journal_summary);
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  store::CheckKeyedFile(name, summary, faults);

  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadWrite, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);  // replays a journal
  if (store::StoreOk) {
    for (int k = 1; k <= store::KeyCount(file); ++k) {
      const std::vector<std::string> keys = Walk(file, k, true, 3000);
      Walk(file, k, false, 3000);
      for (const std::string& key : keys) {
        store::RecordRef ref = 0;
        store::LookupKey(file, k, ref, key);
        // The added byte makes a probe just behind the key, so the seek looks for the entry that
        // follows instead of an exact match.
        std::string seek = key + "\x01";
        store::SeekKey(file, k, ref, seek);
        store::NextKeyEntry(file, k, ref, seek);
        store::PrevKeyEntry(file, k, ref, seek);
      }
    }
    store::CloseKeyedFile(file);
  }

  // The writer on the same files: records with keys in every index, some taken out again. Files
  // the checker found sound (after the engine's replay) must stay sound.
  std::vector<std::string> faults_before;
  store::CheckKeyedFile(name, summary, faults_before);
  const bool sound = faults_before.empty();
  store::KeyedFileWriter writer;
  // With the 80 records added below, this limit keeps the growth of the data file under 8 MB.
  if (writer.Open(name) == 0 && writer.RecordLength() < 100000) {
    // The seed depends only on the index part's size and first byte, so the same input repeats the
    // same keys.
    std::mt19937 random(static_cast<uint32_t>(size * 2654435761u) ^ (size > 0 ? data[0] : 0));
    std::vector<std::pair<store::RecordRef, std::string>> added;
    writer.Begin();
    for (int i = 0; i < 80; ++i) {
      store::RecordRef ref = 0;
      if (writer.AddRecord(std::vector<uint8_t>{1, 2, 3}, ref) != 0) break;
      // One to six letters from A to D make equal keys and shared beginnings frequent.
      std::string key(1 + random() % 6, 'A');
      for (char& c : key) c = static_cast<char>('A' + random() % 4);
      for (int k = 1; k <= writer.KeyCount(); ++k) {
        // In an index with key length 3, "ABCDA" goes in as "ABC". The result is ignored, so a
        // refused key does not stop the run.
        writer.InsertKey(k, key.substr(0, static_cast<size_t>(writer.KeyLength(k))), ref);
      }
      added.push_back({ref, key});
    }
    // Of 80 records, the 40 at even positions lose their keys, cut as they were for the insert;
    // the records themselves stay.
    for (size_t i = 0; i < added.size(); i += 2) {
      const auto& [ref, key] = added[i];
      for (int k = 1; k <= writer.KeyCount(); ++k) {
        writer.DeleteKey(k, key.substr(0, static_cast<size_t>(writer.KeyLength(k))), ref);
      }
    }
    writer.Commit();
    writer.Close();
    if (sound) {
      std::vector<std::string> faults_after;
      store::CheckKeyedFile(name, summary, faults_after);
      if (!faults_after.empty()) {
        for (const std::string& line : faults_after) std::fprintf(stderr, "%s\n", line.c_str());
        __builtin_trap();  // the writer broke a sound file
      }
    }
  }
}
