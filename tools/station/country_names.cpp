/*
 * Shortens country names to at most kCountryChars characters and makes the texts of a list unique.
 * ShortCountryName splits a name into words and measures them with Joined between its steps, so a
 * name that fits early keeps its remaining words whole. CountryTexts shortens the names in order
 * and numbers the clashes, so a text can depend on the names before it: the same list in another
 * order may give other texts.
 */
#include "tools/station/country_names.h"

#include <algorithm>
#include <unordered_set>

namespace station {
namespace {

struct Abbreviation {
  const char* word;
  const char* short_form;
};
constexpr Abbreviation kAbbreviations[] = {
    {"Islands", "Is"},     {"Island", "I"},      {"Republic", "Rep"}, {"Saint", "St"},
    {"Democratic", "Dem"}, {"Federal", "Fed"},   {"North", "N"},      {"South", "S"},
    {"East", "E"},         {"West", "W"},        {"Northern", "N"},   {"Southern", "S"},
    {"Eastern", "E"},      {"Western", "W"},     {"Central", "C"},    {"International", "Intl"},
    {"Mount", "Mt"},       {"Province", "Prov"}, {"European", "Eur"}, {"Asiatic", "As"},
    {"American", "Am"},    {"British", "Brit"},  {"French", "Fr"},    {"New", "N"},
};
constexpr const char* kFillers[] = {"of", "the", "and", "&", "de", "da", "on"};
// Compared after kAbbreviations has been applied, hence "Fed" here and not "Federal".
constexpr const char* kStateForms[] = {"Fed", "Rep", "Dem", "Kingdom"};
constexpr size_t kShortestCutWord = 4;

// Counts one blank between words, so the result is the length of what Join makes of them.
size_t Joined(const std::vector<std::string>& words) {
  size_t n = words.empty() ? 0 : words.size() - 1;
  for (const auto& w : words) n += w.size();
  return n;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

template <size_t N>
bool OneOf(const std::string& word, const char* const (&list)[N]) {
  return std::find_if(std::begin(list), std::end(list), [&](const char* w) { return word == w; }) !=
         std::end(list);
}

// With `keep_one`, a list that would lose all its words is left as it was, so the name does not
// become empty.
void DropWords(std::vector<std::string>& words, bool (*drop)(const std::string&), bool keep_one) {
  std::vector<std::string> kept;
  for (const auto& w : words) {
    if (!drop(w)) kept.push_back(w);
  }
  if (!kept.empty() || !keep_one) words = std::move(kept);
}

}  // namespace

std::string ShortCountryName(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  // The step past the end reads as a blank and so stores the last word.
  for (size_t i = 0; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : ' ';
    if (c == ' ' || c == '\t' || c == '.' || c == ',') {
      if (!word.empty() && word != "-") words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (Joined(words) <= kCountryChars) return Join(words);

  for (auto& w : words) {
    for (const auto& a : kAbbreviations) {
      if (w == a.word) w = a.short_form;
    }
  }
  if (Joined(words) <= kCountryChars) return Join(words);

  DropWords(
      words, [](const std::string& w) { return OneOf(w, kFillers); }, true);
  if (Joined(words) <= kCountryChars) return Join(words);

  // "Fed. Rep. of Germany" arrives here as Fed Rep Germany, 15 characters, and leaves as Germany.
  DropWords(
      words, [](const std::string& w) { return OneOf(w, kStateForms); }, true);
  while (Joined(words) > kCountryChars) {
    size_t longest = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].size() >= words[longest].size()) longest = i;
    }
    // Ends the loop when no word may be cut further: three words of four letters still take 14
    // characters and go on to the initials.
    if (words[longest].size() <= kShortestCutWord) break;
    words[longest].pop_back();
  }
  if (Joined(words) > kCountryChars && words.size() >= 3) {
    std::string initials;
    for (const auto& w : words) {
      // Passes over signs such as an opening bracket; a word without an ASCII letter or digit adds
      // no initial.
      const auto letter = std::find_if(w.begin(), w.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      });
      if (letter != w.end()) initials += *letter;
    }
    if (!initials.empty()) words = {initials};
  }
  std::string text = Join(words).substr(0, kCountryChars);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> CountryTexts(const std::vector<std::string>& names) {
  std::vector<std::string> texts;
  std::unordered_set<std::string> taken;
  texts.reserve(names.size());
  for (const auto& name : names) {
    const std::string base = ShortCountryName(name);
    std::string text = base;
    for (size_t n = 2; taken.count(text); ++n) {
      const std::string tail = std::to_string(n);
      // The base gives way to the number: one of 12 characters keeps 11 before "2" and 10 before
      // "10".
      text = base.substr(0, std::min(base.size(), kCountryChars - tail.size())) + tail;
    }
    // Numbered texts are recorded too, so a later name that shortens to one of them is numbered in
    // turn.
    taken.insert(text);
    texts.push_back(text);
  }
  return texts;
}

}  // namespace station
