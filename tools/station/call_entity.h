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
    size_t entity;
    const CtyAlias* alias;
  };
  std::optional<EntityMatch> Whole(const std::string& call) const;
  std::optional<EntityMatch> LongestPrefix(const std::string& text) const;

  const CtyFile& file_;
  std::unordered_map<std::string, Target> whole_calls_;
  std::unordered_map<std::string, Target> prefixes_;
  size_t longest_prefix_ = 0;
  // Per prefix length, the first two characters that prefixes of that length start with: most
  // lengths need no look-up in `prefixes_` at all.
  std::vector<std::bitset<4096>> heads_;
};

// The call in capitals, blanks dropped; nullopt unless it is letters, digits and "/" with at
// least one letter or digit, and at most 32 characters.
std::optional<std::string> NormalisedCall(std::string_view call);

}  // namespace station
