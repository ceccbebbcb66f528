#pragma once
// Texts from the operator's files (UTF-8, or Latin-1 from older programs) as the code page 437
// bytes the station records hold.
#include <cstddef>
#include <string>
#include <string_view>

namespace station {

// Converts `text` to code page 437, at most `max_chars` characters: a character that exists in
// CP437 becomes its byte, any other '?'. A byte that does not start a valid UTF-8 sequence is
// read as Latin-1 (so "M\xFCller" from an old program still gives the u-umlaut). Line breaks, tabs
// and other control characters become blanks; blanks at both ends are dropped.
std::string ToCp437(std::string_view text, size_t max_chars);

// A CP437 text of the station files as UTF-8, for the terminal.
std::string FromCp437(std::string_view text);

// Upper case of ASCII letters only (calls, locators, band and mode names).
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace station
