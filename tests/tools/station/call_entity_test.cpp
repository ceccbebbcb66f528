// CallEntityRules::Find, with its packed tables, against the same call rules on the plainest list
// (ordered maps, one substring per prefix length), for many generated calls: on the small
// fixture, on a file of long calls and prefixes, and on the Debian country file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "maps/call_rules.h"
#include "tests/status_matchers.h"
#include "tests/test_files.h"
#include "tools/station/call_entity.h"
#include "tools/station/cty_file.h"

namespace {

const char* const kDebianCty = "/usr/share/hamradio-files/cty.dat";

// Calls and prefixes of nine to 31 characters (ten is the longest that packs into a key), one
// listed by two entities (the first keeps it), a prefix that ends in "/", one that begins with a
// digit.
const char* const kLongCty =
    "Long Land: 1: 1: EU: 1.0: 1.0: 0.0: LL:\n"
    "    LL,LL1ABCDEFGH,LL1ABCDEFGHIJ,LL2ABCDEFG,LL3ABCDEF,=LL1ABCDEFGHIJK/P,=LL2AB/QRP,4U1/,\n"
    "    DL,9A0(5);\n"
    "Second Land: 2: 2: AS: 2.0: 2.0: 0.0: SE:\n"
    "    SE,DL,9A,=LL2AB/QRP,=AB1CDEFGHIJ,=SE1ABCDEFGHIJKLMNOPQRSTUVWXYZ01,=SE1A;\n";

// The file's calls and prefixes in ordered maps, asked one beginning at a time: the same rules
// (maps/call_rules.h) on the plainest list.
struct Reference : maps::CallListing {
  // What a number of the listing stands for. A target from the file's list has its alias and an
  // empty primary; one from an entity's primary prefix has a null alias and the prefix in
  // capitals. The alias points into the CtyFile given to the constructor, which must therefore
  // outlive the Reference.
  struct Target {
    size_t entity;
    const station::CtyAlias* alias;
    std::string primary;
  };
  std::vector<Target> targets;
  // The values are positions in targets counted from 1, because 0 is the listing's answer for "not
  // listed".
  std::map<std::string, int64_t> whole, prefixes;

  // emplace leaves an existing key alone, so the first entity to list a text keeps it: in
  // kLongCty, LL2AB/QRP stays with Long Land. The later target is still added but no key leads to
  // it, which keeps the numbers in step with the vector.
  explicit Reference(const station::CtyFile& file) {
    for (size_t e = 0; e < file.entities.size(); ++e) {
      for (const auto& a : file.entities[e].aliases) {
        targets.push_back({e, &a, ""});
        (a.whole_call ? whole : prefixes).emplace(a.text, int64_t(targets.size()));
      }
    }
    // A second pass, after the aliases of all entities are in: a primary prefix only fills a gap
    // and must not take a text that some entity lists as an alias.
    for (size_t e = 0; e < file.entities.size(); ++e) {
      std::string primary = file.entities[e].primary_prefix;
      for (char& c : primary) c = char(std::toupper(static_cast<unsigned char>(c)));
      // Only a primary prefix of letters and digits can begin a call; an empty one, or one with
      // any other character, is passed over.
      const bool call_prefix =
          !primary.empty() && std::all_of(primary.begin(), primary.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c)) ||
                   std::isdigit(static_cast<unsigned char>(c));
          });
      if (!call_prefix || prefixes.count(primary)) continue;
      targets.push_back({e, nullptr, primary});
      prefixes.emplace(primary, int64_t(targets.size()));
    }
  }
  int64_t WholeCall(std::string_view call) const override {
    const auto it = whole.find(std::string(call));
    return it == whole.end() ? 0 : it->second;
  }
  int64_t Prefix(std::string_view text) const override {
    const auto it = prefixes.find(std::string(text));
    return it == prefixes.end() ? 0 : it->second;
  }
  const Target* Find(const std::string& call) const {
    const int64_t n = maps::FindCallEntry(*this, call);
    return n == 0 ? nullptr : &targets[size_t(n - 1)];
  }
};

// Calls of every kind the rules tell apart, built from the file's own calls and prefixes.
std::vector<std::string> GeneratedCalls(const station::CtyFile& file, size_t count) {
  std::vector<std::string> whole, prefixes;
  for (const auto& e : file.entities) {
    for (const auto& a : e.aliases) (a.whole_call ? whole : prefixes).push_back(a.text);
  }
  // The fixed seed makes a build try the same calls on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  const auto pick = [&](const std::vector<std::string>& from) {
    // A file may list no whole calls, or no prefixes; "K" then stands in, as a remainder by a size
    // of zero is undefined.
    return from.empty() ? std::string("K") : from[rng() % from.size()];
  };
  const auto letters = [&](size_t n) {
    std::string s;
    while (n-- > 0) s += char('A' + rng() % 26);
    return s;
  };
  // A plain call: a listed prefix, a digit and one to three letters, such as DL, 7 and ABC for
  // DL7ABC. The prefix may itself end in a digit or in "/".
  const auto call = [&] {
    return pick(prefixes) + char('0' + rng() % 10) + letters(1 + rng() % 3);
  };
  static const char* const kSuffixes[] = {"P",  "M",  "A",    "QRP",   "QRPP", "LH",
                                          "MM", "AM", "2",    "QRPPP", "PP",   "7",
                                          "mm", "p",  "POTA", "BCN",   "UNI",  "am"};
  const auto suffix = [&] { return std::string(kSuffixes[rng() % std::size(kSuffixes)]); };
  static const char kAnyChar[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789//  abcxyz-=";
  std::vector<std::string> calls = {"",
                                    " ",
                                    "/",
                                    "//",
                                    "\t/ ",
                                    "0",
                                    "A",
                                    "/P",
                                    "P/",
                                    "MM",
                                    "/MM",
                                    "DL/",
                                    "/DL",
                                    "9",
                                    "Q",
                                    std::string(33, 'A'),
                                    std::string(32, 'A'),
                                    std::string(40, ' ') + "DL1ABC"};
  while (calls.size() < count) {
    std::string c;
    switch (rng() % 16) {
      case 0: c = pick(whole); break;
      case 1: c = pick(whole) + "/" + suffix(); break;
      case 2:
        c = pick(whole);
        // One character short of a listed whole call, so the exact entry no longer fits and the
        // answer has to come from elsewhere, mostly a prefix.
        c.pop_back();
        break;
      case 3: c = pick(prefixes) + "/" + call(); break;
      case 4: c = call() + "/" + pick(prefixes); break;
      case 5: c = pick(prefixes) + "/" + call() + "/" + suffix(); break;
      case 6: c = call() + "/" + suffix() + "/" + suffix(); break;
      case 7: c = call() + "/" + char('0' + rng() % 10); break;
      case 8: c = pick(prefixes) + letters(rng() % 12); break;
      case 9: c = call() + letters(4 + rng() % 10); break;  // longer than eight or ten
      case 10:
        c = call();
        for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        break;
      case 11:
        c = pick(whole);
        // The blank or tab may go anywhere, before the first character and after the last
        // included; the rules drop it, so the whole call must still be found.
        c.insert(rng() % (c.size() + 1), rng() % 2 ? " " : "\t");
        break;
      case 12:
        c = (rng() % 2 ? "/" : "") + call() + (rng() % 2 ? "//" : "/") + pick(prefixes) +
            (rng() % 2 ? "/" : "");
        break;
      // No prefix in kLongCty begins with Q, so there these calls are among those without an
      // entity.
      case 13: c = "Q" + call(); break;
      case 14:
        // Up to 35 characters, which goes past the 32 that a call may have. The -1 leaves out the
        // zero byte that ends the array; "/" and the blank stand in it twice and so come up more
        // often.
        for (size_t n = rng() % 36; n > 0; --n) c += kAnyChar[rng() % (sizeof kAnyChar - 1)];
        break;
      default: c = call(); break;
    }
    calls.push_back(c);
  }
  return calls;
}

station::CtyFile Parse(const std::string& text) {
  return zimtest::ValueOf(station::ParseCty(text));
}

TEST(CallEntityRules, FindAgreesWithThePlainRulesOnGeneratedCalls) {
  const struct {
    const char* name;
    std::string text;
    size_t calls;
  } files[] = {
      {"small fixture",
       testfiles::ReadFileText(ZIM_SOURCE_DIR "/tests/tools/station/fixtures/small_cty.dat"),
       20000},
      {"long calls", kLongCty, 20000},
      {"Debian", std::filesystem::exists(kDebianCty) ? testfiles::ReadFileText(kDebianCty) : "",
       200000},
  };
  for (const auto& f : files) {
    if (f.text.empty()) continue;  // hamradio-files not installed
    const station::CtyFile file = Parse(f.text);
    // Both sides are built from the same CtyFile object, not from two parses of the text: the
    // aliases are compared below as pointers, which agree only when they point into the same file.
    const station::CallEntityRules rules(file);
    const Reference reference(file);
    size_t matched = 0;
    for (const std::string& call : GeneratedCalls(file, f.calls)) {
      const auto got = rules.Find(call);
      const Reference::Target* want = reference.Find(call);
      // Whether there is an answer is compared first, so that both sides have a target wherever
      // its parts are compared. An ASSERT ends the test at the first call that differs instead of
      // reporting thousands.
      ASSERT_EQ(got.has_value(), want != nullptr) << f.name << ": \"" << call << "\"";
      if (!got) continue;
      ++matched;
      ASSERT_EQ(got->entity, want->entity) << f.name << ": \"" << call << "\"";
      ASSERT_EQ(got->alias, want->alias)
          << f.name << ": \"" << call << "\" " << station::HowMatched(*got);
      // An answer by alias has no primary prefix, which the reference holds as an empty string;
      // both are brought to that form.
      ASSERT_EQ(got->primary_prefix ? *got->primary_prefix : "", want->primary) << call;
    }
    // Most generated calls have an entity, and not all.
    EXPECT_GT(matched, f.calls / 2) << f.name;
    // Agreement alone would also hold if both sides found nothing, or everything; the two bounds
    // rule that out for each file.
    EXPECT_LT(matched, f.calls) << f.name;
  }
}

}  // namespace
