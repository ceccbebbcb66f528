/*
 * Matches typed text to entities by name, tells whether it reads as a call or prefix, and ranks
 * the nearest entities. ByName and Nearest compare it with both the full name and the Country
 * text, which the constructor builds once.
 */
#include "tools/station/country_query.h"

#include <algorithm>

#include "display/nearest_names.h"
#include "tools/station/country_names.h"
#include "tools/station/text_cp437.h"

namespace station {
namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// texts_[i] belongs to file.entities[i]; the file is held by reference, so it must outlive the
// query and keep its entities unchanged.
CountryQuery::CountryQuery(const CtyFile& file) : file_(file) {
  std::vector<std::string> names;
  names.reserve(file.entities.size());
  for (const auto& e : file.entities) names.push_back(e.name);
  texts_ = CountryTexts(names);
}

std::optional<size_t> CountryQuery::ByName(std::string_view text) const {
  text = Trimmed(text);
  for (size_t i = 0; i < file_.entities.size(); ++i) {
    if (EqualsIgnoringCase(text, file_.entities[i].name) || EqualsIgnoringCase(text, texts_[i])) {
      return i;
    }
  }
  return std::nullopt;
}

bool CountryQuery::LooksLikeCall(std::string_view text) const {
  const std::string upper = AsciiUpper(Trimmed(text));
  if (upper.find_first_of("0123456789") != std::string::npos) return true;
  // Without a digit the whole text must equal a prefix, as merely starting with one is not enough;
  // whole-call aliases do not count.
  for (const auto& e : file_.entities) {
    // The parser keeps the case of primary prefixes but stores alias texts in capitals, so only
    // this side needs converting.
    if (AsciiUpper(e.primary_prefix) == upper) return true;
    for (const auto& a : e.aliases) {
      if (!a.whole_call && a.text == upper) return true;
    }
  }
  return false;
}

std::vector<size_t> CountryQuery::Nearest(std::string_view text, size_t count) const {
  const std::string_view wanted = Trimmed(text);
  struct Scored {
    size_t score;
    size_t entity;
  };
  std::vector<Scored> scored;
  for (size_t i = 0; i < file_.entities.size(); ++i) {
    // An entity is ranked by the better of its two spellings; smaller scores are nearer.
    scored.push_back(
        {std::min(Nearness(wanted, file_.entities[i].name), Nearness(wanted, texts_[i])), i});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score < b.score; });
  std::vector<size_t> out;
  for (size_t i = 0; i < scored.size() && i < count; ++i) out.push_back(scored[i].entity);
  return out;
}

}  // namespace station
