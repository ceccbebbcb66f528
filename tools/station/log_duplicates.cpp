/*
 * Reduces a stored log record to the parts that identify its contact, and compares, hashes and
 * tabulates them. The hash of an identity picks candidates in the table, and the caller's test of
 * each one decides. SameContact and HashOf must use the same parts and fold the mode's case alike,
 * or equal contacts would hash apart and be missed.
 */
#include "tools/station/log_duplicates.h"

#include <algorithm>

#include "maps/log_keys.h"
#include "maps/station_records.h"
#include "platform/bytes.h"

namespace station {
namespace {

std::string_view StoredText(const uint8_t* record, TextField field) {
  // The first byte holds the length; capping it at the field's size keeps the view from running
  // into the next field.
  const size_t length = std::min<size_t>(record[field.offset], field.max);
  return {reinterpret_cast<const char*>(record + field.offset + 1), length};
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

std::string_view ModeOfInfoText(std::string_view info) {
  const size_t blank = info.rfind(' ');
  const std::string_view last = blank == std::string_view::npos ? info : info.substr(blank + 1);
  if (last.find('/') == std::string_view::npos) return info;
  return blank == std::string_view::npos ? std::string_view() : info.substr(0, blank);
}

ContactIdentity IdentityOf(const uint8_t* record) {
  ContactIdentity id;
  id.call = StoredText(record, log_layout::kCall);
  id.date = pc::LoadS32(record + log_layout::kDate);
  id.time = pc::LoadS32(record + log_layout::kTime);
  SixByteReal frequency;
  std::copy_n(record + log_layout::kFrequency, frequency.size(), frequency.begin());
  id.band = static_cast<int32_t>(BandOfFrequency(SixByteRealToDouble(frequency)));
  id.mode = ModeOfInfoText(StoredText(record, log_layout::kInfoText));
  return id;
}

bool SameContact(const ContactIdentity& a, const ContactIdentity& b) {
  return a.call == b.call && a.date == b.date && a.time == b.time && a.band == b.band &&
         std::equal(a.mode.begin(), a.mode.end(), b.mode.begin(), b.mode.end(),
                    [](char x, char y) { return Upper(x) == Upper(y); });
}

uint64_t HashOf(const ContactIdentity& id) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&](uint64_t v) {
    h = (h ^ v) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 31;
  };
  for (const char c : id.call) mix(uint8_t(c));
  // No character gives 0x100, so it marks where the call ends: "AB" with "C" mixes differently
  // from "A" with "BC".
  mix(0x100);
  for (const char c : id.mode) mix(uint8_t(Upper(c)));
  mix(uint64_t(uint32_t(id.date)) << 32 | uint32_t(id.time));
  mix(uint64_t(uint32_t(id.band)));
  return h;
}

void ContactTable::Insert(uint64_t hash, store::RecordRef ref) {
  // Staying within seven tenths leaves empty slots, which end the probing in Put and Contains: 64
  // slots take 44 contacts, and the 45th makes them 128.
  if (10 * (count_ + 1) > 7 * slots_.size()) Grow(count_ + 1);
  Put(TagOf(hash) << 24 | uint64_t(uint32_t(ref) & kMaxRef));
  ++count_;
}

void ContactTable::Put(uint64_t slot) {
  size_t i = Place(slot >> 24);
  while (slots_[i] != 0) i = i + 1 == slots_.size() ? 0 : i + 1;
  slots_[i] = slot;
}

void ContactTable::Grow(size_t contacts) {
  size_t size = std::max<size_t>(64, contacts * 10 / 7 + 1);
  if (size <= slots_.size()) return;
  size = std::max(size, 2 * slots_.size());
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(size, 0);
  for (const uint64_t slot : old) {
    // The place follows from the tag in the word, so no record is read again.
    if (slot != 0) Put(slot);
  }
}

}  // namespace station
