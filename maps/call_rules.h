#pragma once
// Which entry of a list of prefixes (and whole calls) a call sign belongs to. The prefix map
// answers a typed call by these rules from the prefix file, the station tools name the entity of
// a logged call by them from the country file: one set of rules, whatever the list.
//
// The call is read in capitals with its blanks dropped; it is letters, digits and "/" with at
// least one letter or digit, at most 32 characters, or no call at all. The parts of a call are
// the texts between its "/" (empty ones do not count). A listed prefix is a text the list holds
// as a prefix of its own, exactly.
//
//   1. A whole call the list holds (cty.dat's "=" entries) is that entry:   3D2AG/P, N2NL/MM
//   2. A call without "/": the longest listed prefix it begins with.        W1AW: W, DL1ABC: DL
//   3. Maritime and aeronautical mobile after the first part: no entry.     G3ABC/MM, DL1ABC/AM
//   4. Parts after the first that say how, not where, are dropped: any
//      single letter, LH, and letters-only parts of three or more letters
//      that are no listed prefix.                                           G3ABC/P, DH1TW/UNI,
//                                                                           K1ABC/POTA, DL1AB/QRP
//   5. What is left, "/" between its parts, as a whole call the list holds. DL0ABC/P: =DL0ABC
//   6. One part left: rule 2 on it.
//   7. A single digit as the second part is a call area: the digit of the
//      first part's prefix is replaced (K1ABC/4: K4ABC), then rule 2.       K1ABC/4: K, VE3A/2: VE2
//   8. Of the first two parts, the one that is a listed prefix when the
//      other is not is the location.                                        K1AB/VP2E, VP2E/K1AB,
//                                                                           EA8/DL1ABC, K2A/KH6
//   9. Else the shorter one (the first of two as long): rule 2 on it; when
//      it begins with no listed prefix, the other one's.                    DL/G3ABC, G3ABC/DL
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace maps {

constexpr size_t kMaxCallChars = 32;

// What the rules ask of a list. Each answer names what was found by a number of the list's own
// (a record number, an index into a table), never 0; 0 means the list does not hold it. The
// texts asked for are calls as NormalisedCall gives them, or parts of them.
class CallListing {
 public:
  virtual ~CallListing() = default;
  // `call` as a whole call of the list. A list of prefixes only holds none.
  virtual int64_t WholeCall(std::string_view call) const;
  // `text` as a listed prefix.
  virtual int64_t Prefix(std::string_view text) const = 0;
  // The longest listed prefix `text` begins with: by default Prefix of each beginning of at most
  // LongestPrefixChars characters, the longest first.
  virtual int64_t LongestPrefix(std::string_view text) const;
  // The length of the longest listed prefix, or a bound of it.
  virtual size_t LongestPrefixChars() const { return kMaxCallChars; }
};

// `call` in capitals, blanks dropped; nullopt unless it is letters, digits and "/" with at least
// one letter or digit, and at most kMaxCallChars characters.
std::optional<std::string> NormalisedCall(std::string_view call);

// The entry of `listing` that `call` belongs to by the rules above; 0 for none.
int64_t FindCallEntry(const CallListing& listing, std::string_view call);

}  // namespace maps
