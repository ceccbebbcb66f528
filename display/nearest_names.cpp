/*
 * Ranks names by closeness to a wanted one: the sort compares Nearness values, which come from a
 * substring test first and otherwise from the edit distance, both ignoring ASCII case.
 */
#include "display/nearest_names.h"

#include <algorithm>
#include <numeric>

namespace {

char Folded(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string FoldedText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Folded(c);
  return out;
}

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Kept before it is overwritten, as the next column needs it as its diagonal.
      const size_t up = row[j];
      const size_t change = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + change});
      diagonal = up;
    }
  }
  return row[b.size()];
}

size_t Nearness(std::string_view wanted, std::string_view name) {
  // An empty `wanted` would be found in every name, so it goes by distance instead and shorter
  // names rank nearer.
  if (!wanted.empty() && FoldedText(name).find(FoldedText(wanted)) != std::string::npos) return 0;
  return EditDistance(wanted, name) + 1;
}

std::vector<std::string> NearestFirst(std::string_view wanted, std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return Nearness(wanted, a) < Nearness(wanted, b);
  });
  return names;
}
