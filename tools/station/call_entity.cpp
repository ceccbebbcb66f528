#include "tools/station/call_entity.h"

#include <algorithm>
#include <array>

namespace station {
namespace {

constexpr std::string_view kOperatingSuffixes[] = {"QRP", "QRPP", "LH"};
constexpr size_t kMaxCallChars = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Calls and prefixes of up to kPackedChars characters as 64-bit keys: character i in bits 6i to
// 6i+5, as 1 for "/", 2-11 for the digits and 12-37 for the capitals, the bits past the last
// character 0. No character has code 0, so every text has its own key, none of them 0, and the
// key of the first n characters is the low 6n bits of the whole text's key.
constexpr size_t kPackedChars = 10;
constexpr char kCodeChars[] = "?/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// In a call, blanks are dropped and small letters are capitals.
constexpr uint8_t kBlank = 0xFF;

// The codes of the characters of prefixes and calls in capitals (`calls`: also of small
// letters, and kBlank for blanks); 0 for any other character.
constexpr std::array<uint8_t, 256> CharCodes(bool calls) {
  std::array<uint8_t, 256> codes{};
  for (uint8_t code = 1; code < sizeof kCodeChars - 1; ++code) {
    const char c = kCodeChars[code];
    codes[static_cast<uint8_t>(c)] = code;
    if (calls && c >= 'A' && c <= 'Z') codes[static_cast<uint8_t>(c - 'A' + 'a')] = code;
  }
  if (calls) codes[' '] = codes['\t'] = kBlank;
  return codes;
}
constexpr std::array<uint8_t, 256> kTextCodes = CharCodes(false);
constexpr std::array<uint8_t, 256> kCallCodes = CharCodes(true);

// The key of `text` (at most kPackedChars characters), 0 when a character has no code.
uint64_t PackedKey(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint64_t code = kTextCodes[static_cast<uint8_t>(text[i])];
    if (code == 0) return 0;
    key |= code << (6 * i);
  }
  return key;
}

uint64_t KeyOfFirst(uint64_t key, size_t chars) { return key & ((uint64_t{1} << (6 * chars)) - 1); }

struct Call {
  char text[kMaxCallChars];
  size_t size = 0;
  uint64_t key = 0;  // of its first kPackedChars characters
  bool has_slash = false;
};

// The call in capitals, blanks dropped; false unless it is letters, digits and "/" with at least
// one letter or digit, and at most kMaxCallChars characters.
bool Normalise(std::string_view raw, Call& call) {
  // Kept in locals: a store into the text could alias the other members.
  size_t size = 0;
  uint64_t key = 0;
  uint8_t codes = 0;  // all codes or-ed: "/" is 1, every letter and digit has a higher bit
  bool has_slash = false;
  for (char c : raw) {
    const uint8_t code = kCallCodes[static_cast<uint8_t>(c)];
    if (code == kBlank) continue;
    if (code == 0 || size == kMaxCallChars) return false;
    codes |= code;
    has_slash = has_slash || code == 1;
    if (size < kPackedChars) key |= uint64_t{code} << (6 * size);
    call.text[size++] = kCodeChars[code];
  }
  call.size = size;
  call.key = key;
  call.has_slash = has_slash;
  return (codes & ~1u) != 0;
}

// Any single letter (/P, /M, /A, /B, ...) or one of the longer operating suffixes.
bool IsOperatingSuffix(std::string_view part) {
  if (part.size() == 1 && !IsDigit(part[0])) return true;
  for (std::string_view s : kOperatingSuffixes) {
    if (part == s) return true;
  }
  return false;
}

// K1ABC with area 4 gives K4ABC: the last digit of the leading letters-and-digits prefix.
void SetCallArea(char* call, size_t size, char area) {
  size_t i = 0;
  while (i < size && !IsDigit(call[i])) ++i;
  if (i == 0 && size > 0) {  // a prefix that begins with a digit (4X, 9A): the next digit
    i = 1;
    while (i < size && !IsDigit(call[i])) ++i;
  }
  if (i < size) {
    size_t last = i;
    while (last + 1 < size && IsDigit(call[last + 1])) ++last;
    call[last] = area;
  }
}

// The first two characters of a prefix of `length` characters of `text`, six bits each (the
// low bits of capitals, digits and "/" differ).
size_t HeadOf(std::string_view text, size_t length) {
  const size_t first = static_cast<uint8_t>(text[0]) & 63u;
  const size_t second = length > 1 ? static_cast<uint8_t>(text[1]) & 63u : 0;
  return first * 64 + second;
}

}  // namespace

std::optional<std::string> NormalisedCall(std::string_view raw) {
  Call call;
  if (!Normalise(raw, call)) return std::nullopt;
  return std::string(call.text, call.size);
}

void CallEntityRules::PackedTable::Reserve(size_t count) {
  // At most half the slots used: a look-up that finds nothing stops after a few slots.
  size_t size = 16;
  int shift = 64 - 4;
  while (size < 2 * count) {
    size *= 2;
    --shift;
  }
  if (size <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  filter_.assign(size * 4 / 64, 0);
  shift_ = shift;
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.key != 0) Insert(slot.key, slot.target);
  }
}

bool CallEntityRules::PackedTable::Insert(uint64_t key, const Target& target) {
  if (2 * (used_ + 1) > slots_.size()) Reserve(used_ + 1);
  const uint64_t hash = Hash(key);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash >> shift_;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.key == key) return false;
    if (slot.key == 0) {
      slot = Slot{key, target};
      ++used_;
      const size_t bit = hash >> (shift_ - 2);
      filter_[bit / 64] |= uint64_t{1} << (bit % 64);
      return true;
    }
  }
}

const CallEntityRules::Target* CallEntityRules::PackedTable::Find(uint64_t key) const {
  if (slots_.empty()) return nullptr;
  const uint64_t hash = Hash(key);
  const size_t bit = hash >> (shift_ - 2);
  if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash >> shift_;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.key == key) return &slot.target;
    if (slot.key == 0) return nullptr;
  }
}

bool CallEntityRules::Table::Add(const std::string& text, const Target& target) {
  const uint64_t key = text.size() <= kPackedChars ? PackedKey(text) : 0;
  if (key != 0) return packed.Insert(key, target);
  return unpacked.emplace(text, target).second;
}

const CallEntityRules::Target* CallEntityRules::Table::Find(std::string_view text,
                                                            uint64_t key) const {
  if (text.size() <= kPackedChars) return packed.Find(key);
  if (unpacked.empty()) return nullptr;
  const auto it = unpacked.find(text);
  return it == unpacked.end() ? nullptr : &it->second;
}

CallEntityRules::CallEntityRules(const CtyFile& file) : file_(file) {
  size_t whole = 0, prefixes = 0;
  for (const CtyEntity& entity : file.entities) {
    for (const CtyAlias& alias : entity.aliases) ++(alias.whole_call ? whole : prefixes);
  }
  whole_calls_.packed.Reserve(whole);
  prefixes_.packed.Reserve(prefixes);
  for (size_t e = 0; e < file.entities.size(); ++e) {
    for (const CtyAlias& alias : file.entities[e].aliases) {
      // A call or prefix listed twice belongs to its first entity.
      if (!(alias.whole_call ? whole_calls_ : prefixes_).Add(alias.text, Target{e, &alias})) {
        continue;
      }
      const size_t n = alias.text.size();
      if (alias.whole_call || n == 0) continue;
      longest_prefix_ = std::max(longest_prefix_, n);
      if (heads_.size() <= n) heads_.resize(n + 1);
      heads_[n].set(HeadOf(alias.text, n));
    }
  }
  heads_.resize(longest_prefix_ + 1);
}

const CallEntityRules::Target* CallEntityRules::LongestPrefix(std::string_view text,
                                                              uint64_t key) const {
  for (size_t n = std::min(text.size(), longest_prefix_); n > 0; --n) {
    if (!heads_[n].test(HeadOf(text, n))) continue;
    const Target* target = n <= kPackedChars ? prefixes_.packed.Find(KeyOfFirst(key, n))
                                             : prefixes_.Find(text.substr(0, n), 0);
    if (target) return target;
  }
  return nullptr;
}

std::optional<EntityMatch> CallEntityRules::Find(std::string_view raw) const {
  Call call;
  if (!Normalise(raw, call)) return std::nullopt;
  const std::string_view text(call.text, call.size);
  const Target* target = whole_calls_.Find(text, call.key);
  // A call of one part has no suffix to drop and no other part to choose.
  if (!target) target = call.has_slash ? FindInParts(text) : LongestPrefix(text, call.key);
  if (!target) return std::nullopt;
  return EntityMatch{target->entity, target->alias};
}

const CallEntityRules::Target* CallEntityRules::FindInParts(std::string_view call) const {
  // The parts between the "/": a call of at most 32 characters has at most 16.
  struct Part {
    uint8_t start, size;
  };
  Part parts[kMaxCallChars / 2 + 1];
  size_t count = 0;
  for (size_t start = 0, i = 0; i <= call.size(); ++i) {
    if (i == call.size() || call[i] == '/') {
      if (i > start) parts[count++] = Part{uint8_t(start), uint8_t(i - start)};
      start = i + 1;
    }
  }
  const auto part = [&](size_t i) { return call.substr(parts[i].start, parts[i].size); };
  if (count == 0) return nullptr;
  if (count > 1 && (part(count - 1) == "MM" || part(count - 1) == "AM")) return nullptr;
  while (count > 1 && IsOperatingSuffix(part(count - 1))) --count;

  char rest_text[kMaxCallChars];
  size_t rest_size = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) rest_text[rest_size++] = '/';
    const std::string_view p = part(i);
    rest_size = std::copy(p.begin(), p.end(), rest_text + rest_size) - rest_text;
  }
  const std::string_view rest(rest_text, rest_size);
  if (rest != call) {
    if (const Target* t = whole_calls_.Find(rest, PackedKey(rest.substr(0, kPackedChars)))) {
      return t;
    }
  }

  std::string_view base = part(0);
  char area_text[kMaxCallChars];
  if (count >= 2) {
    const std::string_view second = part(1);
    if (second.size() == 1 && IsDigit(second[0])) {
      std::copy(base.begin(), base.end(), area_text);
      SetCallArea(area_text, base.size(), second[0]);
      base = std::string_view(area_text, base.size());
    } else if (second.size() < base.size()) {
      base = second;
    }
  }
  return LongestPrefix(base, PackedKey(base.substr(0, kPackedChars)));
}

std::string HowMatched(const EntityMatch& match) {
  if (!match.alias) return "";
  return (match.alias->whole_call ? "whole call " : "prefix ") + match.alias->text;
}

EntityValues CallEntityRules::ValuesOf(const EntityMatch& match) const {
  const CtyEntity& e = file_.entities[match.entity];
  EntityValues v{e.cq_zone, e.itu_zone, e.continent, e.position, e.utc_offset_h};
  if (match.alias) {
    const CtyOverrides& o = match.alias->overrides;
    if (o.cq_zone) v.cq_zone = *o.cq_zone;
    if (o.itu_zone) v.itu_zone = *o.itu_zone;
    if (o.continent) v.continent = *o.continent;
    if (o.position) v.position = *o.position;
    if (o.utc_offset_h) v.utc_offset_h = *o.utc_offset_h;
  }
  return v;
}

}  // namespace station
