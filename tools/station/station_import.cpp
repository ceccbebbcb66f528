#include "tools/station/station_import.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "maps/log_keys.h"
#include "maps/station_layout.h"
#include "maps/station_records.h"
#include "platform/bytes.h"
#include "platform/workers.h"
#include "store/names.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"
#include "tools/station/adif_contact.h"
#include "tools/station/call_entity.h"
#include "tools/station/country_names.h"
#include "tools/station/key_runs.h"
#include "tools/station/log_duplicates.h"
#include "tools/station/prefix_records.h"
#include "tools/station/record_feed.h"
#include "tools/station/station_writer.h"

namespace station {
namespace {

// An index walk longer than this meets a damaged index, not a station file.
constexpr size_t kMaxRecordsWalked = 16'000'000;

std::string Problem(const std::string& name, int16_t code) {
  return name + ": " + StationWriteStatusText(code) + " (" + std::to_string(code) + ")";
}

// Reads, through the engine and read-only, every record that index 1 of keyed file `name`
// refers to, in the order of the index. Runs while the caller's writer holds the file (the
// engine then opens it without a lock of its own), and closes it again before the writer changes
// anything.
template <size_t Length>
pc::Status ReadByIndexOne(
    const std::string& name,
    const std::function<void(store::RecordRef, const std::array<uint8_t, Length>&)>& each) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) return pc::Failure(Problem(name, store::StoreError));
  pc::Status status;
  std::array<uint8_t, Length> bytes{};
  store::RecordRef ref = 0;
  std::string key;
  size_t walked = 0;
  store::ResetKeyCursor(file, 1);
  for (;;) {
    store::NextKeyEntry(file, 1, ref, key);
    if (!store::StoreOk) break;
    store::ReadRecord(file, ref, bytes.data(), false);
    if (!store::StoreOk || ++walked > kMaxRecordsWalked) {
      status = pc::Failure(name + ": record " + std::to_string(ref) + " of index 1 cannot be read");
      break;
    }
    each(ref, bytes);
  }
  if (status.ok() && store::StoreError != store::status::kEndOfIndex) {
    status =
        pc::Failure(name + ": index 1 cannot be read: " + store::StatusText(store::StoreError));
  }
  store::CloseKeyedFile(file);
  return status;
}

}  // namespace

std::string ImportCounts::Line() const {
  return "imported " + std::to_string(imported) + ", skipped " + std::to_string(duplicates + bad) +
         " (duplicates " + std::to_string(duplicates) + ", bad " + std::to_string(bad) + ")";
}

// --- the prefix file ---------------------------------------------------------------------------

pc::Result<CtyImportResult> ImportCty(const CtyFile& cty, const std::string& name) {
  if (cty.entities.empty()) {
    return pc::Failure(
        "the country file names no entity (an empty file, or a download that failed?); " + name +
        " is left as it is");
  }
  try {
    CtyImportResult result;
    const PrefixRecordSet set = PrefixRecordsOf(cty);
    result.entities = set.entities;
    result.whole_calls = set.whole_calls;
    result.counts = {set.records.size(), set.repeated, set.too_long};

    std::vector<std::array<uint8_t, prefix_layout::kLength>> wanted;
    wanted.reserve(set.records.size());
    for (const PrefixRecord& rec : set.records) wanted.push_back(EncodePrefixRecord(rec));

    StationFileUpdate file;
    if (pc::Status opened = file.Open(StationFileKind::kPrefix, name); !opened.ok()) {
      return opened;
    }
    if (!file.created()) {
      // Records in the order of index 1 are the new records in Prefix order when nothing changed.
      size_t same = 0;
      bool differs = false;
      const pc::Status read = ReadByIndexOne<prefix_layout::kLength>(
          file.held_name(),
          [&](store::RecordRef, const std::array<uint8_t, prefix_layout::kLength>& bytes) {
            if (same < wanted.size() && bytes == wanted[same]) {
              ++same;
            } else {
              differs = true;
            }
          });
      if (!read.ok()) return pc::Failure(read.message() + "; the file is unchanged");
      if (!differs && same == wanted.size()) {
        result.unchanged = true;
        // Nothing changed: nothing is written. A failure here is the import's own, and says so.
        const pc::Status finished = file.Finish(pc::Status());
        if (!finished.ok()) return pc::Failure(finished.message());
        return result;
      }
    }
    const StationFill fill = [&](store::KeyedFileWriter& w) -> int16_t {
      for (const PrefixRecord& rec : set.records) {
        if (const int16_t code = AddPrefixRecord(w, rec)) return code;
      }
      return 0;
    };
    const pc::Status replaced = ReplaceStationContents(file, fill);
    const bool made = file.created();
    std::string note;
    const pc::Status finished =
        file.Finish(replaced, [&](const std::string& line) { note = line; });
    if (!finished.ok()) return finished;
    result.created = made;
    if (!note.empty()) return pc::Failure(note + "; the new contents are in place");
    return result;
  } catch (const std::bad_alloc&) {
    return pc::Failure(Problem(name, store::writer_status::kNoMemory) + "; the file is as it was",
                       store::writer_status::kNoMemory);
  }
}

// --- the log file ------------------------------------------------------------------------------

namespace {

// What sorting an index's batch takes besides the batch, for each entry (KeyBatch::Sort: two
// items of 40 bytes, and the keys once more).
constexpr size_t kSortBytesPerEntry = 100;

// --- record 1, the own station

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
pc::Status OwnEntryMends(const std::string& name, const std::string& shown_name,
                         const LogRecord& own, std::vector<OwnEntryMend>& mends) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) return pc::Failure(Problem(shown_name, store::StoreError));
  pc::Status status;
  for (int k = 1; status.ok() && k <= kLogKeyCount && k <= store::KeyCount(file); ++k) {
    const std::string key = LogKeyText(own, k).substr(0, size_t(store::KeyLength(file, k)));
    store::RecordRef ref = 0;
    // In an index with duplicates the smallest record number comes first: 1 if it is there.
    store::LookupKey(file, k, ref, key);
    if (store::StoreOk && ref == 1) continue;
    OwnEntryMend mend{k, {}, key};
    std::string text;
    size_t walked = 0;
    store::ResetKeyCursor(file, k);
    for (store::NextKeyEntry(file, k, ref, text); store::StoreOk;
         store::NextKeyEntry(file, k, ref, text)) {
      if (ref == 1) mend.stale.push_back(text);
      if (++walked > kMaxRecordsWalked) break;
    }
    if (store::StoreError != store::status::kEndOfIndex) {
      status = pc::Failure(shown_name + ": index " + std::to_string(k) +
                           " cannot be read: " + store::StatusText(store::StoreError));
    }
    mends.push_back(std::move(mend));
  }
  store::CloseKeyedFile(file);
  return status;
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

// The folder of keyed file `name`, for the temporary file of the index entries.
std::string FolderOf(const std::string& name) {
  const std::string host = pc::HostPath(store::DeriveFileNames(name).data);
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? "" : slash == 0 ? "/" : host.substr(0, slash);
}

// --- the import

// One import of an ADIF file into the log, phase by phase: the own station (the file's first
// slice read, the log held and read), the slices of contacts (duplicates out, records to the
// writer, key texts into sorted runs), the key batches (the runs merged, index by index, into
// the writer), the commit and the notes.
class AdifImport {
 public:
  AdifImport(AdifSource& source, const CtyFile& cty, const AdifImportOptions& options,
             const std::string& name)
      : feed_(source),
        cty_(cty),
        options_(options),
        name_(name),
        expected_(source.Size() == AdifSource::kUnknownSize
                      ? 0
                      : std::min<uint64_t>(source.Size() / 200 + 16, 4'000'000)) {}

  pc::Result<AdifImportResult> Run() {
    bool ok = false;
    try {
      ok = OwnStation() && Slices() && KeyBatches();
      ok = Finish(ok);
    } catch (const std::bad_alloc&) {
      // What this import holds goes first, so that the writer can let its transaction go.
      feed_.Stop();
      runs_.reset();
      table_ = ContactTable();
      slice_ = {};
      if (code_ == 0) code_ = store::writer_status::kNoMemory;
      error_ = Problem(name_, store::writer_status::kNoMemory);
      ok = Finish(false);
    }
    feed_.Stop();
    if (!ok) return pc::Failure(error_, status_);
    if (bad_ > kMaxBadRecordNotes) {
      bad_notes_.push_back(std::to_string(bad_ - kMaxBadRecordNotes) +
                           " more records without a contact are not listed");
    }
    notes_.insert(notes_.begin(), bad_notes_.begin(), bad_notes_.end());
    result_.notes = std::move(notes_);
    result_.counts.bad = bad_;
    return std::move(result_);
  }

 private:
  bool Refuse(const std::string& why) {
    error_ = why;
    return false;
  }

  // The own station: the file's first slice read (it names the station), the log held and what
  // it holds read, record 1 decided and written.
  bool OwnStation() {
    any_ = feed_.Next(slice_);
    const AdifReading& reading = feed_.reading();
    // A reading fails only for a file it refuses whole, before its first record; whether it did
    // is known here when no contacts came, and is asked again at the end.
    if (!any_ && !reading.parsed.ok()) return Refuse(reading.parsed.message());
    std::optional<std::string> given_locator, given_call;
    if (!options_.own_locator.empty() && !Take(OwnLocator(options_.own_locator), given_locator)) {
      return false;
    }
    if (!options_.own_call.empty() && !Take(OwnCall(options_.own_call), given_call)) return false;
    if (const pc::Status opened = file_.Open(StationFileKind::kLog, name_); !opened.ok()) {
      status_ = opened.code();
      return Refuse(opened.message());
    }
    held_ = true;
    result_.created = file_.created();
    LogRecord own;
    bool has_own = false;
    if (!ReadLog(own, has_own)) return false;
    LogRecord want = has_own ? own : LogRecord{};
    return DecideOwnRecord(want, given_locator, given_call) && WriteOwnRecord(has_own, own, want);
  }

  // The own station's locator and call as given (an option, the file's fields), or why not.
  static pc::Result<std::string> OwnLocator(const std::string& text) {
    const auto locator = LocatorText(text);
    if (!locator || locator->size() < 4) {
      return pc::Failure("the own locator \"" + text + "\" is no locator such as JO31LL");
    }
    return *locator;
  }
  static pc::Result<std::string> OwnCall(const std::string& text) {
    const auto call = NormalisedCall(text);
    if (!call) return pc::Failure("the own call \"" + text + "\" is no call sign");
    return *call;
  }
  // The value into `into`, or false with the failure as the import's.
  bool Take(pc::Result<std::string> value, std::optional<std::string>& into) {
    if (!value.ok()) return Refuse(value.status().message());
    into = std::move(value).value();
    return true;
  }

  // What the import compares with, read only now that the file is held: record 1 and the
  // contacts of the log, into the table of duplicates.
  bool ReadLog(LogRecord& own, bool& has_own) {
    size_t records = 0;
    if (!file_.created()) {
      const pc::Status read = ReadByIndexOne<log_layout::kLength>(
          file_.held_name(),
          [&](store::RecordRef ref, const std::array<uint8_t, log_layout::kLength>& bytes) {
            ++records;
            if (ref == 1) {
              has_own = true;
              own = DecodeLogRecord(bytes);
              return;
            }
            last_number_ = std::max(last_number_, pc::LoadS32(bytes.data() + log_layout::kNumber));
            table_.Insert(HashOf(IdentityOf(bytes.data())), ref);
          });
      if (!read.ok()) return Refuse(read.message());
    }
    table_.Reserve(records + expected_);
    if (!has_own && records > 0) {
      return Refuse(name_ + " holds contacts but no record 1 (the own station)");
    }
    return true;
  }

  // Record 1 as it is to be: the options, else what it holds, else what the file names (the
  // header, else the first record). What it keeps against the file is said in one note.
  bool DecideOwnRecord(LogRecord& want, const std::optional<std::string>& given_locator,
                       const std::optional<std::string>& given_call) {
    const AdifReading& reading = feed_.reading();
    const std::string file_locator =
        !reading.header_locator.empty() ? reading.header_locator : reading.first_locator;
    const std::string file_call =
        !reading.header_call.empty() ? reading.header_call : reading.first_call;
    std::vector<std::string> kept;
    if (given_locator) {
      want.OwnLocator = *given_locator;
    } else if (!file_locator.empty()) {
      if (want.OwnLocator.empty()) {
        const pc::Result<std::string> locator = OwnLocator(file_locator);
        if (!locator.ok()) return Refuse(locator.status().message());
        want.OwnLocator = *locator;
      } else if (LocatorText(file_locator).value_or(file_locator) != want.OwnLocator) {
        kept.push_back("the locator " + want.OwnLocator + " (the file names " + file_locator +
                       "; --own changes it)");
      }
    }
    if (want.OwnLocator.empty()) {
      return Refuse(name_ +
                    " has no own station yet and the ADIF file names none: give --own "
                    "LOCATOR (the own station's locator, for example JO31LL)");
    }
    if (given_call) {
      want.Call = *given_call;
    } else if (!file_call.empty()) {
      if (want.Call.empty()) {
        const pc::Result<std::string> call = OwnCall(file_call);
        if (!call.ok()) return Refuse(call.status().message());
        want.Call = *call;
      } else if (NormalisedCall(file_call).value_or(file_call) != want.Call) {
        kept.push_back("the call " + want.Call + " (the file names " + file_call +
                       "; --call changes it)");
      }
    }
    if (!kept.empty()) {
      notes_.push_back(name_ + ": record 1, the own station, keeps " + kept[0] +
                       (kept.size() > 1 ? " and " + kept[1] : ""));
    }
    result_.own_locator = want.OwnLocator;
    return true;
  }

  // Record 1's index entries mended where they do not match it, and record 1 made or changed.
  bool WriteOwnRecord(bool has_own, const LogRecord& own, const LogRecord& want) {
    store::KeyedFileWriter& w = file_.writer();
    std::vector<OwnEntryMend> mends;
    if (has_own) {
      const pc::Status read = OwnEntryMends(file_.held_name(), name_, own, mends);
      if (!read.ok()) return Refuse(read.message());
    }
    int16_t code = 0;
    for (const OwnEntryMend& mend : mends) {
      for (size_t i = 0; code == 0 && i < mend.stale.size(); ++i)
        code = w.DeleteKey(mend.key_no, mend.stale[i], 1);
      if (code == 0) code = w.InsertKey(mend.key_no, mend.key, 1);
      notes_.push_back(name_ + ": record 1 (the own station) had " +
                       (mend.stale.empty() ? "no entry" : "an entry that does not match it") +
                       " in index " + std::to_string(mend.key_no) + "; mended");
    }
    if (code == 0 && !has_own) {
      store::RecordRef ref = 0;
      code = AddLogRecord(w, want, &ref);
      if (code == 0 && ref != 1) {
        // Slots that no record uses come first (what a program killed while it filled the file
        // leaves behind, which recover gives back).
        code_ = store::writer_status::kBadRecordRef;
        return Refuse(name_ +
                      " holds record slots that belong to no record, so record 1 (the own "
                      "station) cannot go into slot 1: run zimtool recover " +
                      name_ + ", then import again");
      }
    } else if (code == 0 && (want.OwnLocator != own.OwnLocator || want.Call != own.Call)) {
      code = ChangeOwnStation(w, own, want);
    }
    code_ = code;
    return code == 0;
  }

  // One slice of contacts on its way into the log: their records (numbered once the duplicates
  // are out), what identifies each, and the places and record numbers of those imported.
  struct SliceWork {
    RecordSlice contacts;
    std::vector<std::array<uint8_t, log_layout::kLength>> records;
    enum Kind : uint8_t { kBad, kContact, kUnstorable };
    std::vector<Kind> kinds;
    std::vector<std::string> reasons;         // of the bad records
    std::vector<ContactIdentity> identities;  // views of `records`
    std::vector<uint64_t> hashes;
    std::vector<size_t> fresh;  // places of the contacts to import
    std::vector<store::RecordRef> refs;
  };

  // The contacts, slice by slice. A contact already in the log, or twice in the file, counts as
  // a duplicate from its second appearance on. The records of a slice are made on all
  // processors; then, on this thread, its duplicates are picked out; then the writer takes its
  // records in order and the key texts are made into runs, beside this thread, which meanwhile
  // makes the records of the next slice.
  bool Slices() {
    store::KeyedFileWriter& w = file_.writer();
    key_count_ = std::min(kLogKeyCount, w.KeyCount());
    std::vector<size_t> widths;
    for (int k = 1; k <= key_count_; ++k) widths.push_back(size_t(w.KeyLength(k)));
    // Half of the memory for the index entries gathers them, half keeps sorted runs.
    runs_ = std::make_unique<KeyRuns>(widths, FolderOf(file_.held_name()),
                                      options_.key_memory_bytes / 2);
    for (const size_t width : widths) staged_entry_bytes_ += width + 1 + sizeof(store::RecordRef);
    for (const size_t width : widths) staged_.emplace_back(width);
    countries_ = [&] {
      std::vector<std::string> names;
      for (const auto& e : cty_.entities) names.push_back(e.name);
      return CountryTexts(names);
    }();
    rules_ = std::make_unique<CallEntityRules>(cty_);

    SliceWork work[2];
    std::unique_ptr<pc::BackgroundTask> adding;
    bool added = true;  // the last slice handed to the writer went in whole
    work[0].contacts = std::move(slice_);
    bool more = any_;
    for (size_t i = 0;; ++i) {
      SliceWork& now = work[i % 2];
      if (more) MakeRecords(now);
      if (adding) {
        adding->Wait();
        adding.reset();
      }
      if (!added) return false;
      if (!more) break;
      if (!PickFresh(now)) return false;
      const auto add = [this, &now, &added] { added = AddSlice(now); };
      adding = pc::BackgroundTask::OnThread(add);
      if (!adding) add();
      more = feed_.Next(work[(i + 1) % 2].contacts);
    }
    if (staged_count_ > 0 && !AddRun()) return false;
    const AdifReading& reading = feed_.reading();
    if (!reading.parsed.ok()) return Refuse(reading.parsed.message());
    return true;
  }

  // The contacts of the slice's records, their records and what identifies each, on all
  // processors; a record without a contact gets the reason.
  void MakeRecords(SliceWork& s) const {
    const size_t n = s.contacts.size();
    s.records.resize(n);
    s.kinds.assign(n, SliceWork::kBad);
    s.reasons.assign(n, std::string());
    s.hashes.resize(n);
    s.identities.resize(n);
    const AdifOrigin& origin = feed_.reading().origin;
    pc::ForEachPart(
        n,
        [&](size_t begin, size_t end) {
          // One record and one contact for the part: their texts keep their room from one contact
          // to the next, and the rest of the record stays zero.
          LogRecord rec;
          Contact c;
          std::vector<AdifField> fields;
          for (size_t j = begin; j < end; ++j) {
            std::string& reason = s.reasons[j];
            reason = s.contacts.records[j].error;
            if (!reason.empty()) continue;
            s.contacts.FieldsOf(j, fields);
            if (pc::Status read = ContactFromFields(fields, c, origin); !read.ok()) {
              reason = read.message();
              continue;
            }
            if (c.call.size() > log_layout::kCall.max) {
              reason = "CALL \"" + c.call + "\" is longer than the log's " +
                       std::to_string(log_layout::kCall.max) + " characters";
              continue;
            }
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
            if (const auto match = rules_->Find(c.call)) {
              rec.Country = countries_[match->entity];
            } else {
              rec.Country.clear();
            }
            if (!EncodeLogRecord(rec, s.records[j])) {
              s.kinds[j] = SliceWork::kUnstorable;
              continue;
            }
            s.kinds[j] = SliceWork::kContact;
            s.identities[j] = IdentityOf(s.records[j].data());
            s.hashes[j] = HashOf(s.identities[j]);
          }
        },
        256);
  }

  // The contacts of the slice that are neither in the log nor earlier in the file, numbered.
  bool PickFresh(SliceWork& s) {
    store::KeyedFileWriter& w = file_.writer();
    s.fresh.clear();
    ContactTable in_slice;  // the fresh contacts of the slice, by their place in `fresh`
    in_slice.Reserve(s.contacts.size());
    for (size_t j = 0; j < s.contacts.size(); ++j) {
      if (s.kinds[j] == SliceWork::kBad) {
        if (++bad_ <= kMaxBadRecordNotes) {
          bad_notes_.push_back("record " + std::to_string(s.contacts.records[j].number) + ": " +
                               s.reasons[j]);
        }
        continue;
      }
      if (s.kinds[j] == SliceWork::kUnstorable) {
        // Cannot happen for the frequencies ContactFromFields lets through; kept as a refusal.
        code_ = kFrequencyNotStorable;
        return Refuse("record " + std::to_string(s.contacts.records[j].number) + ": " +
                      StationWriteStatusText(code_));
      }
      const ContactIdentity& id = s.identities[j];
      int16_t read = 0;
      const auto logged = [&](store::RecordRef ref) {
        read = w.ReadRecord(ref, compared_);
        if (read == 0 && compared_.size() != log_layout::kLength)
          read = store::writer_status::kDamaged;
        return read != 0 || SameContact(id, IdentityOf(compared_.data()));
      };
      const auto earlier = [&](store::RecordRef place) {
        return SameContact(id, s.identities[s.fresh[size_t(place)]]);
      };
      const bool duplicate =
          table_.Contains(s.hashes[j], logged) || in_slice.Contains(s.hashes[j], earlier);
      if (read != 0) {
        code_ = read;  // the record to compare with cannot be read: nothing is guessed
        return false;
      }
      if (duplicate) {
        ++result_.counts.duplicates;
        continue;
      }
      in_slice.Insert(s.hashes[j], store::RecordRef(s.fresh.size()));
      s.fresh.push_back(j);
      pc::StoreS32(s.records[j].data() + log_layout::kNumber, ++last_number_);
    }
    return true;
  }

  // The slice's fresh records to the writer, in order, and their key texts (as stored: texts
  // cut to their fields, the frequency rounded) into the runs.
  bool AddSlice(SliceWork& s) {
    store::KeyedFileWriter& w = file_.writer();
    s.refs.resize(s.fresh.size());
    for (size_t i = 0; i < s.fresh.size(); ++i) {
      const auto& record = s.records[s.fresh[i]];
      if (const int16_t code = w.AddRecord(record, s.refs[i])) {
        code_ = code;
        return false;
      }
      if (uint32_t(s.refs[i]) > ContactTable::kMaxRef) {
        code_ = store::writer_status::kFileTooLarge;
        return false;
      }
      table_.Insert(s.hashes[s.fresh[i]], s.refs[i]);
      ++result_.counts.imported;
    }
    const size_t at = staged_count_;
    staged_count_ += s.fresh.size();
    for (auto& batch : staged_) batch.Resize(staged_count_);
    pc::ForEachPart(
        s.fresh.size(),
        [&](size_t begin, size_t end) {
          for (size_t i = begin; i < end; ++i) {
            const LogKeyFields fields = StoredKeyFields(s.records[s.fresh[i]]);
            for (int k = 1; k <= key_count_; ++k) {
              auto& batch = staged_[size_t(k - 1)];
              batch.lengths[at + i] =
                  uint8_t(LogKeyTextInto(fields, k, batch.KeyAt(at + i), batch.width));
              batch.refs[at + i] = s.refs[i];
            }
          }
        },
        256);
    return staged_count_ * staged_entry_bytes_ < options_.key_memory_bytes / 2 || AddRun();
  }

  // The staged keys sorted, as many indexes side by side as the memory for the entries lets
  // their sorting take, and handed to the runs.
  bool AddRun() {
    const size_t sorting = std::max<size_t>(1, staged_count_ * kSortBytesPerEntry);
    const size_t side_by_side =
        std::clamp<size_t>(options_.key_memory_bytes / 2 / sorting, 1, staged_.size());
    for (size_t first = 0; first < staged_.size(); first += side_by_side) {
      pc::ForEachPart(std::min(side_by_side, staged_.size() - first),
                      [&](size_t begin, size_t end) {
                        for (size_t k = begin; k < end; ++k) staged_[first + k].Sort();
                      });
    }
    staged_count_ = 0;
    if (const pc::Status added = runs_->Add(staged_); !added.ok()) {
      code_ = store::status::kShortWrite;
      return Refuse(name_ + ": " + added.message());
    }
    return true;
  }

  // The new entries, index by index: the writer sorts nothing more and builds a new log's
  // trees bottom-up in full pages. Runs held in memory are merged side by side first; runs
  // in the temporary file one index ahead of the writer, which takes one index at a time.
  bool KeyBatches() {
    store::KeyedFileWriter& w = file_.writer();
    using KeyBatch = store::KeyedFileWriter::KeyBatch;
    if (!runs_->spilled()) {
      const size_t count = size_t(key_count_);
      std::vector<KeyBatch> merged(count);
      std::vector<pc::Status> problems(count);
      pc::ForEachPart(count, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) problems[k] = runs_->Merge(int(k + 1), merged[k]);
      });
      for (int k = 1; k <= key_count_; ++k) {
        if (const pc::Status& problem = problems[size_t(k - 1)]; !problem.ok()) {
          code_ = store::status::kDosError;
          return Refuse(name_ + ": " + problem.message());
        }
        const int16_t code = w.InsertKeys(k, merged[size_t(k - 1)]);
        merged[size_t(k - 1)] = KeyBatch();  // its room back at once
        if (code != 0) {
          code_ = code;
          return false;
        }
      }
      return true;
    }
    pc::Status merged;
    KeyBatch next;
    const auto merge = [&](int k) { merged = runs_->Merge(k, next); };
    if (key_count_ > 0) merge(1);
    for (int k = 1; k <= key_count_; ++k) {
      if (!merged.ok()) {
        code_ = store::status::kDosError;
        return Refuse(name_ + ": " + merged.message());
      }
      KeyBatch batch = std::move(next);
      next = KeyBatch();
      std::unique_ptr<pc::BackgroundTask> ahead;
      if (k < key_count_) {
        ahead = pc::BackgroundTask::OnThread([&, k] { merge(k + 1); });
      }
      const int16_t code = w.InsertKeys(k, batch);
      batch = KeyBatch();  // its room back at once
      if (ahead) {
        ahead->Wait();
      } else if (k < key_count_) {
        merge(k + 1);
      }
      if (code != 0) {
        code_ = code;
        return false;
      }
    }
    return true;
  }

  // The commit (or the transaction abandoned after a failure) and what the import says.
  bool Finish(bool ok) {
    if (!held_) return false;  // refused before the log was held; error_ says why
    held_ = false;
    // An import that failed for a reason of its own has no status of the store's.
    const bool own_reason = !ok && code_ == 0;
    const pc::Status change = ok ? pc::Status() : pc::Failure(error_, code_);
    const pc::Status finished = file_.Finish(change, [&](const std::string& note) {
      notes_.push_back(note + "; the contacts are in place");
    });
    if (finished.ok()) return true;
    if (!own_reason) status_ = finished.code();
    error_ = finished.message();
    return false;
  }

  RecordFeed feed_;
  const CtyFile& cty_;
  const AdifImportOptions& options_;
  const std::string name_;
  AdifImportResult result_;
  std::string error_;      // why the import failed
  int status_ = 0;         // the store's status of the failure, if the store gave one
  const size_t expected_;  // contacts the file may hold: two hundred bytes of ADIF or so each

  StationFileUpdate file_;
  ContactTable table_;
  std::unique_ptr<KeyRuns> runs_;
  int key_count_ = 0;
  int32_t last_number_ = 0;
  bool any_ = false;
  RecordSlice slice_;  // the first slice, read before the log is held
  size_t bad_ = 0;     // records without a contact
  std::vector<std::string> bad_notes_;
  std::vector<std::string> countries_;
  std::unique_ptr<CallEntityRules> rules_;
  std::vector<uint8_t> compared_;  // a record of the log a contact is compared with
  std::vector<std::string> notes_;
  // The key texts of records added since the last run, one batch per index.
  std::vector<store::KeyedFileWriter::KeyBatch> staged_;
  size_t staged_count_ = 0;
  size_t staged_entry_bytes_ = 0;  // of one staged entry in all indexes
  int16_t code_ = 0;
  bool held_ = false;  // file_ is open: Finish ends its transaction
};

}  // namespace

pc::Result<AdifImportResult> ImportAdif(AdifSource& adif, const CtyFile& cty,
                                        const AdifImportOptions& options, const std::string& name) {
  return AdifImport(adif, cty, options, name).Run();
}

pc::Result<AdifImportResult> ImportAdif(std::string_view adif, const CtyFile& cty,
                                        const AdifImportOptions& options, const std::string& name) {
  AdifText text(adif);
  return ImportAdif(text, cty, options, name);
}

}  // namespace station
