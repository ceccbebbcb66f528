#pragma once
// Which entity of a country file a call belongs to, by the call rules of maps/call_rules.h (the
// rules the prefix map answers by): the file's whole calls ("=") are its whole calls, its prefix
// aliases and the entities' primary prefixes that are call prefixes (letters and digits, VK9N)
// are its listed prefixes, as the prefix file holds them. A prefix given twice belongs to its
// first entity; an alias keeps its prefix before another entity's primary prefix.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "maps/call_rules.h"
#include "tools/station/cty_file.h"

namespace station {

struct EntityMatch {
  size_t entity = 0;                // index into CtyFile::entities
  const CtyAlias* alias = nullptr;  // the whole call or prefix that matched, if an alias did
  const std::string* primary_prefix = nullptr;  // else the entity's primary prefix that did
};

// How the call was matched: "whole call 9M4SDX", "prefix DL", "primary prefix VK9N".
std::string HowMatched(const EntityMatch& match);

// The values that hold for a matched alias: its overrides, else its entity's.
struct EntityValues {
  int cq_zone = 0;
  int itu_zone = 0;
  std::string continent;
  CtyPosition position;
  double utc_offset_h = 0;
};

class CallEntityRules : private maps::CallListing {
 public:
  // Keeps a reference to `file`, which must outlive the rules.
  explicit CallEntityRules(const CtyFile& file);
  // The targets point into the rules' own texts.
  CallEntityRules(const CallEntityRules&) = delete;
  CallEntityRules& operator=(const CallEntityRules&) = delete;

  std::optional<EntityMatch> Find(std::string_view call) const;
  EntityValues ValuesOf(const EntityMatch& match) const;

 private:
  struct Target {
    size_t entity = 0;
    const CtyAlias* alias = nullptr;
    const std::string* primary_prefix = nullptr;
  };
  // What the call rules ask, answered with numbers of targets_ (index + 1).
  int64_t WholeCall(std::string_view call) const override;
  int64_t Prefix(std::string_view text) const override;
  int64_t LongestPrefix(std::string_view text) const override;
  size_t LongestPrefixChars() const override { return longest_prefix_; }

  class PackedTable {
   public:
    void Reserve(size_t count);
    // False, and the old target kept, when `key` (not 0) is in the table already.
    bool Insert(uint64_t key, uint32_t target);
    // The target of `key`, 0 for none.
    uint32_t Find(uint64_t key) const;

   private:
    static uint64_t Hash(uint64_t key) { return key * 0x9E3779B97F4A7C15u; }
    struct Slot {
      uint64_t key = 0;  // 0: a free slot
      uint32_t target = 0;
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
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> unpacked;
    // False, and the old target kept, when the table holds `text` already.
    bool Add(const std::string& text, uint32_t target);
    // `text` is a normalised call or a part of one; 0 for none.
    uint32_t Find(std::string_view text) const;
  };
  // Adds a prefix of `target` to prefixes_ unless it is there already.
  void AddPrefix(const std::string& text, uint32_t target);

  const CtyFile& file_;
  std::vector<Target> targets_;         // number n is targets_[n - 1]
  std::vector<std::string> primaries_;  // the entities' primary prefixes in capitals
  Table whole_calls_;
  Table prefixes_;
  size_t longest_prefix_ = 0;
  // Per prefix length, the first two characters that prefixes of that length start with: most
  // lengths need no look-up in `prefixes_` at all.
  std::vector<std::bitset<4096>> heads_;
};

// The call in capitals, blanks dropped; nullopt unless it is letters, digits and "/" with at
// least one letter or digit, and at most 32 characters (maps::NormalisedCall).
std::optional<std::string> NormalisedCall(std::string_view call);

}  // namespace station
