#pragma once
// The 12-character `Country` text of each entity of a country file: the prefix records and the
// log records carry it, and the prefix map finds a country's contacts by it, so it must be the
// same wherever the entity appears and different for every entity.
//
// The rule, applied to the entity's name step by step until the text has at most 12 characters:
//   1. full stops and commas become blanks, a lone "-" is dropped, blanks are collapsed;
//   2. words are abbreviated by a fixed table (Islands Is, Island I, Republic Rep, Saint St,
//      North N, Western W, Central C, ...);
//   3. the filler words "of", "the", "and", "&", "de", "da", "on" are dropped;
//   4. the words of the state's form ("Fed", "Rep", "Dem", "Kingdom") are dropped, while another
//      word remains;
//   5. the longest word (the last of equally long ones) loses its last letter, again and again,
//      but no word is cut below 4 letters;
//   6. a name of three or more words becomes the initials of its words (United States of America
//      gives USA);
//   7. the text is cut to 12 characters.
// Names of at most 12 characters after step 1 stay as they are. An entity whose text another
// entity earlier in the file already has gets the text with its end replaced by "2", "3", ...
// (the first free one). The Debian country file needs no such replacement.
#include <string>
#include <string_view>
#include <vector>

namespace station {

constexpr size_t kCountryChars = 12;

// The text of one name by steps 1 to 7 (no collision handling).
std::string ShortCountryName(std::string_view name);

// The texts of all entities, in the order given: unique, at most 12 characters each.
std::vector<std::string> CountryTexts(const std::vector<std::string>& names);

}  // namespace station
