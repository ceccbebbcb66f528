#pragma once
// Which entity of a country file a call belongs to, by the rules the prefix records are built
// with:
//   1. the call as a whole, when the file lists it as a whole call ("=");
//   2. the call with its operating suffixes dropped (any single letter such as /P /M /A, and
//      /QRP /QRPP /LH), as a whole call;
//   3. a call signed /MM or /AM (maritime or aeronautical mobile) belongs to no entity;
//   4. a call in two parts (DL/G3ABC, G3ABC/DL, DL/G3ABC/P) is taken by its shorter part (the
//      first of equally long ones); a single digit after the call (K1ABC/4) replaces the digit of
//      the call's own prefix (K4ABC);
//   5. the longest prefix alias the result starts with.
// Calls are matched in capitals.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/station/cty_file.h"

namespace station {

struct EntityMatch {
  size_t entity = 0;                // index into CtyFile::entities
  const CtyAlias* alias = nullptr;  // the whole call or prefix that matched
};

// How the call was matched: "whole call 9M4SDX", "prefix DL".
std::string HowMatched(const EntityMatch& match);

// The values that hold for a matched alias: its overrides, else its entity's.
struct EntityValues {
  int cq_zone = 0;
  int itu_zone = 0;
  std::string continent;
  CtyPosition position;
  double utc_offset_h = 0;
};

class CallEntityRules {
 public:
  // Keeps a reference to `file`, which must outlive the rules.
  explicit CallEntityRules(const CtyFile& file);

  std::optional<EntityMatch> Find(std::string_view call) const;
  EntityValues ValuesOf(const EntityMatch& match) const;

 private:
  struct Target {
    size_t entity = 0;
    const CtyAlias* alias = nullptr;
  };
  // Calls and prefixes of up to ten capitals, digits and "/", packed into 64-bit keys of six
  // bits a character (see call_entity.cpp), in an open-addressing table with linear probing.
  // A bit filter of four bits a slot, small enough to stay in the processor's cache, answers
  // most look-ups of keys not in the table (most calls are no whole call) without reading it.
  class PackedTable {
   public:
    void Reserve(size_t count);
    // False, and the old target kept, when `key` (not 0) is in the table already.
    bool Insert(uint64_t key, const Target& target);
    const Target* Find(uint64_t key) const;

   private:
    static uint64_t Hash(uint64_t key) { return key * 0x9E3779B97F4A7C15u; }
    struct Slot {
      uint64_t key = 0;  // 0: a free slot
      Target target;
    };
    // A key's first slot is the top bits of its hash, its filter bit two more of them.
    int shift_ = 64;
    size_t used_ = 0;
    std::vector<Slot> slots_;
    std::vector<uint64_t> filter_;
  };
  // A string hash that looks up string_views without making strings of them.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // The whole calls, or the prefixes: those that pack in `packed`, the others (longer ones, and
  // any with a character no call has) in `unpacked`.
  struct Table {
    PackedTable packed;
    std::unordered_map<std::string, Target, TextHash, std::equal_to<>> unpacked;
    // False, and the old target kept, when the table holds `text` already.
    bool Add(const std::string& text, const Target& target);
    // `text` is a normalised call, `key` the key of its first ten characters.
    const Target* Find(std::string_view text, uint64_t key) const;
  };
  // The longest prefix `text` (a normalised call) starts with; `key` as for Table::Find.
  const Target* LongestPrefix(std::string_view text, uint64_t key) const;
  // Find for a normalised call with a "/" that is no whole call.
  const Target* FindInParts(std::string_view call) const;

  const CtyFile& file_;
  Table whole_calls_;
  Table prefixes_;
  size_t longest_prefix_ = 0;
  // Per prefix length, the first two characters that prefixes of that length start with: most
  // lengths need no look-up in `prefixes_` at all.
  std::vector<std::bitset<4096>> heads_;
};

// The call in capitals, blanks dropped; nullopt unless it is letters, digits and "/" with at
// least one letter or digit, and at most 32 characters.
std::optional<std::string> NormalisedCall(std::string_view call);

}  // namespace station
