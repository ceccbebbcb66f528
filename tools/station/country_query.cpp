#include "tools/station/country_query.h"

#include <algorithm>
#include <numeric>

#include "tools/station/country_names.h"
#include "tools/station/text_cp437.h"

namespace station {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The number of letters to insert, delete or change to make `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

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
  for (const auto& e : file_.entities) {
    if (AsciiUpper(e.primary_prefix) == upper) return true;
    for (const auto& a : e.aliases) {
      if (!a.whole_call && a.text == upper) return true;
    }
  }
  return false;
}

std::vector<size_t> CountryQuery::Nearest(std::string_view text, size_t count) const {
  const std::string wanted = Lower(Trimmed(text));
  struct Scored {
    size_t score;
    size_t entity;
  };
  std::vector<Scored> scored;
  for (size_t i = 0; i < file_.entities.size(); ++i) {
    const std::string name = Lower(file_.entities[i].name);
    const std::string short_text = Lower(texts_[i]);
    const bool holds = !wanted.empty() && (name.find(wanted) != std::string::npos ||
                                           short_text.find(wanted) != std::string::npos);
    const size_t distance = std::min(EditDistance(wanted, name), EditDistance(wanted, short_text));
    scored.push_back({holds ? 0 : distance + 1, i});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score < b.score; });
  std::vector<size_t> out;
  for (size_t i = 0; i < scored.size() && i < count; ++i) out.push_back(scored[i].entity);
  return out;
}

}  // namespace station
