#pragma once
// What makes two contacts of the log the same, and the table of the contacts seen in an import.
//
// Two contacts are the same when call, date, time, band and mode agree, as the log stores them:
// the Call field, Date and Time, the band of the stored frequency, and the mode InfoText shows
// (the text before the reports: "SSB" of "SSB 59/57", "OLIVIA 8/250" of "OLIVIA 8/250 599/579"),
// the mode without regard to case. LoTW reports list contacts that differ in the mode alone.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace station {

// The parts of a stored log record that identify its contact; views of the record's bytes.
struct ContactIdentity {
  std::string_view call;
  int32_t date = 0;
  int32_t time = 0;
  int32_t band = 0;
  std::string_view mode;
};

// `record` holds the bytes of a log record (log_layout::kLength).
ContactIdentity IdentityOf(const uint8_t* record);
bool SameContact(const ContactIdentity& a, const ContactIdentity& b);
uint64_t HashOf(const ContactIdentity& id);
// The mode of an InfoText ("SSB 59/57", "FT8 -10/-12", "CW", "59/57"): the text before the
// reports, which are the last word when it holds a "/".
std::string_view ModeOfInfoText(std::string_view info);

// The contacts of the log and of the file so far: an open-addressing table of one 8-byte word
// each, 40 bits of the identity's hash (which also give the place) and the record number in the
// other 24 (a log's 651-byte records in its 2 GB stay below 2^22). A match of the hash bits is
// confirmed against the record itself, so a contact is never taken for a duplicate by chance.
class ContactTable {
 public:
  static constexpr uint32_t kMaxRef = (1u << 24) - 1;

  void Reserve(size_t contacts) { Grow(contacts); }
  // Calls `same(ref)` for each contact of the table with the hash bits of `hash` until it
  // returns true; whether one did.
  template <typename Same>
  bool Contains(uint64_t hash, const Same& same) const {
    if (slots_.empty()) return false;
    const uint64_t tag = TagOf(hash);
    for (size_t i = Place(tag);; i = i + 1 == slots_.size() ? 0 : i + 1) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return false;
      if ((slot >> 24) == tag && same(store::RecordRef(slot & kMaxRef))) return true;
    }
  }
  void Insert(uint64_t hash, store::RecordRef ref);

 private:
  static uint64_t TagOf(uint64_t hash) {
    const uint64_t tag = hash >> 24;
    return tag == 0 ? 1 : tag;
  }
  size_t Place(uint64_t tag) const {
    return size_t((unsigned __int128)(tag << 24) * slots_.size() >> 64);
  }
  void Put(uint64_t slot);
  // Room for `contacts` at most seven tenths full, doubling at least.
  void Grow(size_t contacts);

  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

}  // namespace station
