#pragma once
// What an operator types to name a country (`zimtool station log --country NAME`): the entity's
// name or its 12-character Country text in any case ("germany", "Fed. Rep. of Germany", "USA"),
// or a call or prefix whose entity is meant ("DL", "DL1ABC", "K"). A word that is no name, no
// prefix of the file and holds no digit is no call either: "Germny" is refused with the nearest
// names rather than read as a call of England (G).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/station/cty_file.h"

namespace station {

class CountryQuery {
 public:
  explicit CountryQuery(const CtyFile& file);

  // The entity that `text` names by its name or Country text (any case); nullopt for none.
  std::optional<size_t> ByName(std::string_view text) const;
  // Whether `text` is to be read as a call or prefix: a prefix the file lists (an alias or a
  // primary prefix) or a text with a digit in it.
  bool LooksLikeCall(std::string_view text) const;
  // Up to `count` entities whose names or texts are nearest to `text`: names that hold it
  // first, then by the fewest letters to change; ties in the file's order.
  std::vector<size_t> Nearest(std::string_view text, size_t count) const;

  const std::vector<std::string>& texts() const { return texts_; }

 private:
  const CtyFile& file_;
  std::vector<std::string> texts_;  // the Country text of each entity
};

}  // namespace station
