#include "tools/station/station_import.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "maps/log_keys.h"
#include "maps/station_layout.h"
#include "maps/station_records.h"
#include "maps/station_writer.h"
#include "platform/parallel.h"
#include "store/names.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"
#include "store/writer_file.h"
#include "tools/station/adif.h"
#include "tools/station/adif_contact.h"
#include "tools/station/call_entity.h"
#include "tools/station/country_names.h"
#include "tools/station/prefix_records.h"

namespace station {
namespace {

// An index walk longer than this meets a damaged index, not a station file.
constexpr size_t kMaxRecordsWalked = 16'000'000;

bool StationFileExists(const std::string& name) {
  const store::FileNames files = store::DeriveFileNames(name);
  return store::DosFileExists(files.data) || store::DosFileExists(files.index) ||
         store::DosFileExists(files.journal);
}

void DeleteStationFile(const std::string& name) {
  const store::FileNames files = store::DeriveFileNames(name);
  for (const std::string& path : {files.data, files.index, files.journal}) {
    store::DeleteDosFile(path);
  }
}

std::string Problem(const std::string& name, int16_t code) {
  return name + ": " + StationWriteStatusText(code) + " (" + std::to_string(code) + ")";
}

// Opens `name` through the engine, read-only; false with the reason in `error`.
bool OpenForReading(const std::string& name, store::KeyedFile& file, std::string& error) {
  store::OpenKeyedFile(file, name, true, false, false, false);
  if (store::StoreOk) return true;
  error = Problem(name, store::StoreError);
  return false;
}

// Reads, through the engine and read-only, every record that index 1 of the file refers to, in
// the order of the index. The file is closed again before the caller's writer takes it.
template <size_t Length>
bool ReadByIndexOne(const std::string& name,
                    const std::function<void(store::RecordRef, const std::array<uint8_t, Length>&)>& each,
                    std::string& error) {
  store::KeyedFile file = nullptr;
  if (!OpenForReading(name, file, error)) return false;
  bool ok = true;
  if (store::RecordLength(file) != int32_t(Length) || store::KeyCount(file) < 1) {
    error = name + " has records of " + std::to_string(store::RecordLength(file)) +
            " bytes, not " + std::to_string(Length);
    ok = false;
  }
  std::array<uint8_t, Length> bytes{};
  store::RecordRef ref = 0;
  std::string key;
  size_t walked = 0;
  if (ok) store::ResetKeyCursor(file, 1);
  while (ok) {
    store::NextKeyEntry(file, 1, ref, key);
    if (!store::StoreOk) break;
    store::ReadRecord(file, ref, bytes.data(), false);
    if (!store::StoreOk || ++walked > kMaxRecordsWalked) {
      error = name + ": record " + std::to_string(ref) + " of index 1 cannot be read";
      ok = false;
      break;
    }
    each(ref, bytes);
  }
  if (ok && store::StoreError != store::status::kEndOfIndex) {
    error = name + ": index 1 cannot be read: " + store::StatusText(store::StoreError);
    ok = false;
  }
  store::CloseKeyedFile(file);
  return ok;
}

}  // namespace

std::string ImportCounts::Line() const {
  return "imported " + std::to_string(imported) + ", skipped " + std::to_string(duplicates + bad) +
         " (duplicates " + std::to_string(duplicates) + ", bad " + std::to_string(bad) + ")";
}

// --- the prefix file ---------------------------------------------------------------------------

bool ImportCty(const CtyFile& cty, CtyImportResult& result, std::string& error,
               const std::string& name) {
  result = CtyImportResult{};
  error.clear();
  const PrefixRecordSet set = PrefixRecordsOf(cty);
  result.entities = set.entities;
  result.whole_calls = set.whole_calls;
  result.counts = {set.records.size(), set.repeated, set.too_long};

  std::vector<std::array<uint8_t, prefix_layout::kLength>> wanted;
  wanted.reserve(set.records.size());
  for (const PrefixRecord& rec : set.records) wanted.push_back(EncodePrefixRecord(rec));

  if (StationFileExists(name)) {
    // Records in the order of index 1 are the new records in Prefix order when nothing changed.
    size_t same = 0;
    bool differs = false;
    const bool read = ReadByIndexOne<prefix_layout::kLength>(
        name,
        [&](store::RecordRef, const std::array<uint8_t, prefix_layout::kLength>& bytes) {
          if (same < wanted.size() && bytes == wanted[same]) {
            ++same;
          } else {
            differs = true;
          }
        },
        error);
    if (!read) {
      error += "; the file is unchanged";
      return false;
    }
    if (!differs && same == wanted.size()) {
      result.unchanged = true;
      return true;
    }
  }
  const StationFill fill = [&](store::KeyedFileWriter& w) -> int16_t {
    for (const PrefixRecord& rec : set.records) {
      if (const int16_t code = AddPrefixRecord(w, rec)) return code;
    }
    return 0;
  };
  return ReplaceStationFile(StationFileKind::kPrefix, fill, &result.created, &error, name);
}

// --- the log file ------------------------------------------------------------------------------

namespace {

// Call, date, time and band: what makes two contacts the same. The call is a view of text the
// caller keeps in place while the table is used.
struct DuplicateKey {
  std::string_view call;
  int32_t date = 0;
  int32_t time = 0;
  int32_t band = 0;
  bool operator==(const DuplicateKey&) const = default;
};

DuplicateKey DuplicateKeyOf(std::string_view call, int32_t date, int32_t time, double mhz) {
  return {call, date, time, static_cast<int32_t>(BandOfFrequency(mhz))};
}

// The contacts seen so far, by DuplicateKey: an open-addressing table of key numbers with the
// upper half of each key's hash beside it, which grows to stay at most half full.
class DuplicateTable {
 public:
  void Reserve(size_t keys) {
    keys_.reserve(keys);
    if (2 * keys > slots_.size()) Rehash(2 * keys);
  }
  // False when an equal key is in the table already.
  bool Insert(const DuplicateKey& key) {
    if (2 * (keys_.size() + 1) > slots_.size()) Rehash(2 * (keys_.size() + 1));
    const uint64_t hash = HashOf(key);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.number == 0) {
        keys_.push_back(key);
        slot = {uint32_t(hash >> 32), uint32_t(keys_.size())};
        return true;
      }
      if (slot.tag == uint32_t(hash >> 32) && keys_[slot.number - 1] == key) return false;
    }
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t number = 0;  // 1 + the key's place in keys_; 0 for a free slot
  };
  static uint64_t HashOf(const DuplicateKey& k) {
    uint64_t h = std::hash<std::string_view>()(k.call);
    for (const int32_t v : {k.date, k.time, k.band}) {
      h = (h ^ uint32_t(v)) * 0x9e3779b97f4a7c15ull;
      h ^= h >> 29;
    }
    return h;
  }
  void Rehash(size_t at_least) {
    size_t size = 16;
    while (size < at_least) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (size_t n = 0; n < keys_.size(); ++n) {
      const uint64_t hash = HashOf(keys_[n]);
      size_t i = hash & mask_;
      while (slots_[i].number != 0) i = (i + 1) & mask_;
      slots_[i] = {uint32_t(hash >> 32), uint32_t(n + 1)};
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<DuplicateKey> keys_;
};

struct LogContents {
  bool has_own = false;
  LogRecord own;
  int32_t last_number = 0;
  std::deque<std::string> calls;  // the texts the table's keys of logged contacts refer to
  DuplicateTable contacts;
  size_t records = 0;
};

bool ReadLog(const std::string& name, LogContents& log, std::string& error) {
  return ReadByIndexOne<log_layout::kLength>(
      name,
      [&](store::RecordRef ref, const std::array<uint8_t, log_layout::kLength>& bytes) {
        const LogRecord rec = DecodeLogRecord(bytes);
        ++log.records;
        if (ref == 1) {
          log.has_own = true;
          log.own = rec;
          return;
        }
        log.last_number = std::max(log.last_number, rec.Number);
        log.calls.push_back(rec.Call);
        log.contacts.Insert(DuplicateKeyOf(log.calls.back(), rec.Date, rec.Time, rec.Frequency));
      },
      error);
}

// Record 1's entry in index `key_no` that does not match its bytes: the entries of record 1 the
// index holds instead (none, or stale ones) and the key it should have.
struct OwnEntryMend {
  int key_no = 0;
  std::vector<std::string> stale;
  std::string key;
};

// Finds where record 1's index entries do not match its bytes. A record changed in place is
// written without a journal, so a crash while record 1 changed with its keys can leave the new
// record beside the old entries; every import mends that before it goes on.
bool OwnEntryMends(const std::string& name, const LogRecord& own, std::vector<OwnEntryMend>& mends,
                   std::string& error) {
  store::KeyedFile file = nullptr;
  if (!OpenForReading(name, file, error)) return false;
  bool ok = true;
  for (int k = 1; ok && k <= kLogKeyCount && k <= store::KeyCount(file); ++k) {
    const std::string key = LogKeyText(own, k).substr(0, size_t(store::KeyLength(file, k)));
    store::RecordRef ref = 0;
    // In an index with duplicates the smallest record number comes first: 1 if it is there.
    store::LookupKey(file, k, ref, key);
    if (store::StoreOk && ref == 1) continue;
    OwnEntryMend mend{k, {}, key};
    std::string text;
    size_t walked = 0;
    store::ResetKeyCursor(file, k);
    for (store::NextKeyEntry(file, k, ref, text); store::StoreOk; store::NextKeyEntry(file, k, ref, text)) {
      if (ref == 1) mend.stale.push_back(text);
      if (++walked > kMaxRecordsWalked) break;
    }
    if (store::StoreError != store::status::kEndOfIndex) {
      error = name + ": index " + std::to_string(k) + " cannot be read: " +
              store::StatusText(store::StoreError);
      ok = false;
    }
    mends.push_back(std::move(mend));
  }
  store::CloseKeyedFile(file);
  return ok;
}

// Changes record 1 to `own`, with the index entries whose texts change.
int16_t ChangeOwnStation(store::KeyedFileWriter& w, const LogRecord& before, const LogRecord& own) {
  const auto bytes = EncodeLogRecord(own);
  if (!bytes) return kFrequencyNotStorable;
  const LogRecord after = DecodeLogRecord(*bytes);
  for (int k = 1; k <= kLogKeyCount && k <= w.KeyCount(); ++k) {
    const size_t length = size_t(w.KeyLength(k));
    const std::string old_key = LogKeyText(before, k).substr(0, length);
    const std::string new_key = LogKeyText(after, k).substr(0, length);
    if (old_key == new_key) continue;
    if (const int16_t code = w.DeleteKey(k, old_key, 1)) return code;
    if (const int16_t code = w.InsertKey(k, new_key, 1)) return code;
  }
  return w.ChangeRecord(1, *bytes);
}

}  // namespace

namespace {

struct Numbered {
  size_t record;
  Contact contact;
};

// What the reading of an ADIF file gives besides its contacts.
struct AdifReading {
  bool parsed = false;
  std::string error;
  // The own station as the header and the first record name it; set before the first slice
  // of contacts is handed on.
  std::string header_locator, header_call, first_locator, first_call;
  size_t bad = 0;
  std::vector<std::string> notes;
};

// Contacts handed on at a time by the reading.
constexpr size_t kSlice = 4096;
// The status of an import that failed because the file could not be read; its text is the
// reading's.
constexpr int16_t kReadingFailed = -1;

// Reads `adif`, handing its contacts on in slices, in the order of the file; closes `slices` at
// the end.
void ReadContacts(std::string_view adif, AdifReading& reading,
                  pc::Handoff<std::vector<Numbered>>& slices) {
  std::vector<AdifField> header;
  std::vector<Numbered> slice;
  slice.reserve(kSlice);
  bool any_record = false;
  reading.parsed = ParseAdif(
      adif, header,
      [&](const AdifRecord& r) {
        if (!any_record) {
          any_record = true;
          reading.header_locator = OwnLocatorOf(header);
          reading.header_call = OwnCallOf(header);
          reading.first_locator = OwnLocatorOf(r.fields);
          reading.first_call = OwnCallOf(r.fields);
        }
        std::string reason(r.error);
        Contact c;
        if (reason.empty() && ContactFromFields(r.fields, c, reason)) {
          if (c.call.size() <= log_layout::kCall.max) {
            slice.push_back({r.number, std::move(c)});
            if (slice.size() == kSlice) {
              slices.Push(std::move(slice));
              slice = {};
              slice.reserve(kSlice);
            }
            return;
          }
          reason = "CALL \"" + c.call + "\" is longer than the log's " +
                   std::to_string(log_layout::kCall.max) + " characters";
        }
        ++reading.bad;
        reading.notes.push_back("record " + std::to_string(r.number) + ": " + reason);
      },
      reading.error);
  if (!any_record) {
    // A file without records still has its header.
    reading.header_locator = OwnLocatorOf(header);
    reading.header_call = OwnCallOf(header);
  }
  if (!slice.empty()) slices.Push(std::move(slice));
  slices.Close();
}

}  // namespace

bool ImportAdif(std::string_view adif, const CtyFile& cty, const AdifImportOptions& options,
                AdifImportResult& result, std::string& error, const std::string& name) {
  result = AdifImportResult{};
  error.clear();
  // The file is read on a thread of its own while this one prepares the log and then takes
  // the contacts slice by slice.
  AdifReading reading;
  pc::Handoff<std::vector<Numbered>> slices;
  pc::BackgroundTask reader([&] { ReadContacts(adif, reading, slices); });
  // Every slice is kept to the end: the duplicate table refers to the calls in them.
  std::deque<std::vector<Numbered>> taken(1);
  const bool any = slices.Pop(taken.front());
  if (!any) reader.Wait();  // no contacts: the reading has ended
  // A reading fails only for a file it refuses whole, before its first record; whether it did is
  // known here when no contacts came, and is asked again at the end.
  std::vector<std::string> notes;
  auto finish = [&](bool ok) {
    reader.Wait();
    notes.insert(notes.begin(), reading.notes.begin(), reading.notes.end());
    result.notes = std::move(notes);
    result.counts.bad = reading.bad;
    return ok;
  };
  if (!any && !reading.parsed) {
    error = reading.error;
    return finish(false);
  }

  // The own station's locator and call: the options, else the header, else the first record.
  std::string own_locator = options.own_locator;
  if (own_locator.empty()) own_locator = reading.header_locator;
  if (own_locator.empty()) own_locator = reading.first_locator;
  std::string own_call = options.own_call;
  if (own_call.empty()) own_call = reading.header_call;
  if (own_call.empty()) own_call = reading.first_call;
  std::optional<std::string> locator;
  if (!own_locator.empty()) {
    locator = LocatorText(own_locator);
    if (!locator || locator->size() < 4) {
      error = "the own locator \"" + own_locator + "\" is no locator such as JO31LL";
      return finish(false);
    }
  }
  if (!own_call.empty() && !NormalisedCall(own_call)) {
    error = "the own call \"" + own_call + "\" is no call sign";
    return finish(false);
  }

  LogContents log;
  const bool existed = StationFileExists(name);
  if (existed && !ReadLog(name, log, error)) {
    error += "; the file is unchanged";
    return finish(false);
  }
  if (!log.has_own && !locator) {
    error = name + " has no own station yet and the ADIF file names none: give --own LOCATOR "
                   "(the own station's locator, for example JO31LL)";
    return finish(false);
  }
  if (!log.has_own && log.records > 0) {
    error = name + " holds contacts but no record 1 (the own station); the file is unchanged";
    return finish(false);
  }
  std::vector<OwnEntryMend> mends;
  if (log.has_own && !OwnEntryMends(name, log.own, mends, error)) {
    error += "; the file is unchanged";
    return finish(false);
  }
  if (!existed) {
    if (!CreateStationFile(StationFileKind::kLog, &error, name)) return finish(false);
    result.created = true;
  }

  const std::vector<std::string> countries = [&] {
    std::vector<std::string> names;
    for (const auto& e : cty.entities) names.push_back(e.name);
    return CountryTexts(names);
  }();
  const CallEntityRules rules(cty);

  store::KeyedFileWriter w;
  int16_t code = w.Open(name);
  if (code == 0) code = w.Begin();
  for (const OwnEntryMend& mend : mends) {
    for (size_t i = 0; code == 0 && i < mend.stale.size(); ++i) code = w.DeleteKey(mend.key_no, mend.stale[i], 1);
    if (code == 0) code = w.InsertKey(mend.key_no, mend.key, 1);
    notes.push_back(name + ": record 1 (the own station) had " +
                    (mend.stale.empty() ? "no entry" : "an entry that does not match it") +
                    " in index " + std::to_string(mend.key_no) + "; mended");
  }
  if (code == 0) {
    LogRecord own = log.has_own ? log.own : LogRecord{};
    if (!options.own_locator.empty() || !log.has_own) own.OwnLocator = *locator;
    if (!options.own_call.empty() || !log.has_own) own.Call = NormalisedCall(own_call).value_or("");
    if (!log.has_own) {
      store::RecordRef ref = 0;
      code = AddLogRecord(w, own, &ref);
      if (code == 0 && ref != 1) code = store::writer_status::kBadRecordRef;
    } else if (own.OwnLocator != log.own.OwnLocator || own.Call != log.own.Call) {
      code = ChangeOwnStation(w, log.own, own);
    }
    result.own_locator = own.OwnLocator;
  }

  // The records first, then the new entries index by index in one batch each: the writer sorts
  // a batch once and builds a new log's trees bottom-up in full pages. Slice by slice, the
  // contacts not logged yet are picked out (a contact already in the log, or twice in the file,
  // counts as a duplicate from its second appearance on), their records and key texts are made
  // on all processors, and the writer takes the records in order on this thread.
  const int key_count = code == 0 ? std::min(kLogKeyCount, w.KeyCount()) : 0;
  std::vector<store::KeyedFileWriter::KeyBatch> entries;
  for (int k = 1; k <= key_count; ++k) entries.emplace_back(size_t(w.KeyLength(k)));
  // A contact takes a hundred bytes of ADIF and more; the room is only claimed, not touched.
  const size_t expected = std::min<size_t>(adif.size() / 100 + 16, 4'000'000);
  log.contacts.Reserve(log.records + expected);
  std::vector<const Numbered*> fresh;
  std::vector<std::array<uint8_t, log_layout::kLength>> records;
  std::vector<uint8_t> storable;
  int32_t number = log.last_number;
  for (bool more = any; more; taken.emplace_back(), more = slices.Pop(taken.back())) {
    if (code != 0) continue;  // the rest of the file is only read to its end
    fresh.clear();
    for (const Numbered& n : taken.back()) {
      const Contact& c = n.contact;
      if (log.contacts.Insert(DuplicateKeyOf(c.call, c.date, c.time, c.frequency_mhz))) {
        fresh.push_back(&n);
      } else {
        ++result.counts.duplicates;
      }
    }
    const size_t at = key_count > 0 ? entries[0].size() : 0;
    for (auto& batch : entries) batch.Resize(at + fresh.size());
    records.resize(fresh.size());
    storable.assign(fresh.size(), 0);
    const int32_t first_number = number + 1;
    pc::ForEachPart(fresh.size(), [&](size_t begin, size_t end) {
      // One record for the part: its texts keep their room from one contact to the next, and
      // the rest of the record stays zero.
      LogRecord rec;
      for (size_t j = begin; j < end; ++j) {
        const Contact& c = fresh[j]->contact;
        rec.Number = first_number + int32_t(j);
        rec.Call = c.call;
        rec.Locator = c.locator;
        rec.Date = c.date;
        rec.Time = c.time;
        rec.Frequency = c.frequency_mhz;
        rec.InfoText = c.info_text;
        rec.LongInfoText = c.long_info_text;
        rec.Mark = c.mark;
        rec.IndexedTextA = c.indexed_text_a;
        rec.IndexedTextB = c.indexed_text_b;
        if (const auto match = rules.Find(c.call)) {
          rec.Country = countries[match->entity];
        } else {
          rec.Country.clear();
        }
        if (!EncodeLogRecord(rec, records[j])) continue;
        storable[j] = 1;
        // The keys of the record as stored: texts cut to their fields, the frequency rounded.
        const LogKeyFields fields = StoredKeyFields(records[j]);
        for (int k = 1; k <= key_count; ++k) {
          auto& batch = entries[size_t(k - 1)];
          batch.lengths[at + j] =
              uint8_t(LogKeyTextInto(fields, k, batch.KeyAt(at + j), batch.width));
        }
      }
    }, 256);
    for (size_t j = 0; code == 0 && j < fresh.size(); ++j) {
      if (!storable[j]) {
        // Cannot happen for the frequencies ContactFromFields lets through; kept as a refusal.
        code = kFrequencyNotStorable;
        error = "record " + std::to_string(fresh[j]->record) + ": " + StationWriteStatusText(code);
        break;
      }
      store::RecordRef ref = 0;
      code = w.AddRecord(records[j], ref);
      for (auto& batch : entries) batch.refs[at + j] = ref;
      ++number;
      ++result.counts.imported;
    }
  }
  reader.Wait();
  if (code == 0 && !reading.parsed) {
    code = kReadingFailed;
    error = reading.error;
  }
  // The indexes' batches are sorted side by side; the writer then takes them in order.
  if (code == 0) {
    pc::ForEachPart(entries.size(), [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) entries[k].Sort();
    });
  }
  for (int k = 1; code == 0 && k <= key_count; ++k) {
    code = w.InsertKeys(k, entries[size_t(k - 1)]);
    entries[size_t(k - 1)] = store::KeyedFileWriter::KeyBatch();  // its room back at once
  }
  if (code == 0) {
    code = w.Commit();
  } else if (w.InTransaction()) {
    w.Abort();
  }
  const int16_t close_code = w.IsOpen() ? w.Close() : int16_t(0);
  if (code == store::writer_status::kChangeMadeUnconfirmed) {
    // The commit's last step failed after the contacts had reached the files whole.
    notes.push_back(Problem(name, code) + "; the contacts are in place");
    return finish(true);
  }
  if (code != 0) {
    if (error.empty()) error = Problem(name, code);
    result.counts.imported = 0;
    if (result.created) {
      DeleteStationFile(name);
      error += "; no log file was made";
    } else if (w.FilesUnchanged()) {
      error += "; the file is unchanged";
    } else {
      error += "; the change could not be rolled back yet: run zimtool recover " + name;
    }
    return finish(false);
  }
  if (close_code != 0) {
    notes.push_back(Problem(name, close_code) + " when closing; the contacts are in place");
  }
  return finish(true);
}

}  // namespace station
