#include "tools/station/call_entity.h"

#include <algorithm>
#include <array>

namespace station {
namespace {

// Calls and prefixes of up to kPackedChars characters as 64-bit keys: character i in bits 6i to
// 6i+5, as 1 for "/", 2-11 for the digits and 12-37 for the capitals, the bits past the last
// character 0. No character has code 0, so every text has its own key, none of them 0, and the
// key of the first n characters is the low 6n bits of the whole text's key.
constexpr size_t kPackedChars = 10;
constexpr char kCodeChars[] = "?/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The codes of the characters of prefixes and calls in capitals; 0 for any other character.
constexpr std::array<uint8_t, 256> CharCodes() {
  std::array<uint8_t, 256> codes{};
  for (uint8_t code = 1; code < sizeof kCodeChars - 1; ++code) {
    codes[static_cast<uint8_t>(kCodeChars[code])] = code;
  }
  return codes;
}
constexpr std::array<uint8_t, 256> kTextCodes = CharCodes();

// The key of the first kPackedChars characters of `text`, 0 when one of them has no code.
uint64_t PackedKey(std::string_view text) {
  uint64_t key = 0;
  const size_t n = std::min(text.size(), kPackedChars);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t code = kTextCodes[static_cast<uint8_t>(text[i])];
    if (code == 0) return 0;
    key |= code << (6 * i);
  }
  return key;
}

uint64_t KeyOfFirst(uint64_t key, size_t chars) { return key & ((uint64_t{1} << (6 * chars)) - 1); }

// The first two characters of a prefix of `length` characters of `text`, six bits each (the
// low bits of capitals, digits and "/" differ).
size_t HeadOf(std::string_view text, size_t length) {
  const size_t first = static_cast<uint8_t>(text[0]) & 63u;
  const size_t second = length > 1 ? static_cast<uint8_t>(text[1]) & 63u : 0;
  return first * 64 + second;
}

bool IsCallPrefix(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::string Capitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::optional<std::string> NormalisedCall(std::string_view raw) {
  return maps::NormalisedCall(raw);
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

bool CallEntityRules::PackedTable::Insert(uint64_t key, uint32_t target) {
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

uint32_t CallEntityRules::PackedTable::Find(uint64_t key) const {
  if (slots_.empty()) return 0;
  const uint64_t hash = Hash(key);
  const size_t bit = hash >> (shift_ - 2);
  if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash >> shift_;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.key == key) return slot.target;
    if (slot.key == 0) return 0;
  }
}

bool CallEntityRules::Table::Add(const std::string& text, uint32_t target) {
  const uint64_t key = text.size() <= kPackedChars ? PackedKey(text) : 0;
  if (key != 0) return packed.Insert(key, target);
  return unpacked.emplace(text, target).second;
}

uint32_t CallEntityRules::Table::Find(std::string_view text) const {
  // As Add keeps them: texts that pack in `packed`, the others in `unpacked`.
  if (text.size() <= kPackedChars) {
    if (const uint64_t key = PackedKey(text); key != 0) return packed.Find(key);
  }
  if (unpacked.empty()) return 0;
  const auto it = unpacked.find(text);
  return it == unpacked.end() ? 0 : it->second;
}

void CallEntityRules::AddPrefix(const std::string& text, uint32_t target) {
  const size_t n = text.size();
  if (n == 0 || !prefixes_.Add(text, target)) return;
  longest_prefix_ = std::max(longest_prefix_, n);
  if (heads_.size() <= n) heads_.resize(n + 1);
  heads_[n].set(HeadOf(text, n));
}

CallEntityRules::CallEntityRules(const CtyFile& file) : file_(file) {
  size_t whole = 0, prefixes = 0;
  for (const CtyEntity& entity : file.entities) {
    for (const CtyAlias& alias : entity.aliases) ++(alias.whole_call ? whole : prefixes);
  }
  targets_.reserve(whole + prefixes + file.entities.size());
  primaries_.reserve(file.entities.size());
  whole_calls_.packed.Reserve(whole);
  prefixes_.packed.Reserve(prefixes + file.entities.size());
  for (size_t e = 0; e < file.entities.size(); ++e) {
    for (const CtyAlias& alias : file.entities[e].aliases) {
      targets_.push_back(Target{e, &alias, nullptr});
      const auto number = uint32_t(targets_.size());
      if (alias.whole_call) {
        whole_calls_.Add(alias.text, number);
      } else {
        AddPrefix(alias.text, number);
      }
    }
  }
  // Primary prefixes last, so that an alias of another entity keeps its prefix.
  for (size_t e = 0; e < file.entities.size(); ++e) {
    primaries_.push_back(Capitals(file.entities[e].primary_prefix));
  }
  for (size_t e = 0; e < file.entities.size(); ++e) {
    if (!IsCallPrefix(primaries_[e]) || prefixes_.Find(primaries_[e]) != 0) continue;
    targets_.push_back(Target{e, nullptr, &primaries_[e]});
    AddPrefix(primaries_[e], uint32_t(targets_.size()));
  }
  heads_.resize(longest_prefix_ + 1);
}

int64_t CallEntityRules::WholeCall(std::string_view call) const { return whole_calls_.Find(call); }

int64_t CallEntityRules::Prefix(std::string_view text) const {
  const size_t n = text.size();
  if (n == 0 || n > longest_prefix_ || !heads_[n].test(HeadOf(text, n))) return 0;
  return prefixes_.Find(text);
}

int64_t CallEntityRules::LongestPrefix(std::string_view text) const {
  const uint64_t key = PackedKey(text);
  for (size_t n = std::min(text.size(), longest_prefix_); n > 0; --n) {
    if (!heads_[n].test(HeadOf(text, n))) continue;
    const uint32_t found = n <= kPackedChars && key != 0 ? prefixes_.packed.Find(KeyOfFirst(key, n))
                                                         : prefixes_.Find(text.substr(0, n));
    if (found != 0) return found;
  }
  return 0;
}

std::optional<EntityMatch> CallEntityRules::Find(std::string_view raw) const {
  const int64_t number = maps::FindCallEntry(*this, raw);
  if (number == 0) return std::nullopt;
  const Target& t = targets_[size_t(number - 1)];
  return EntityMatch{t.entity, t.alias, t.primary_prefix};
}

std::string HowMatched(const EntityMatch& match) {
  if (match.alias) return (match.alias->whole_call ? "whole call " : "prefix ") + match.alias->text;
  if (match.primary_prefix) return "primary prefix " + *match.primary_prefix;
  return "";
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
