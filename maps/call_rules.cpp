#include "maps/call_rules.h"

#include <algorithm>

namespace maps {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// A letter after a "/" says how the station works (/P portable, /M mobile, /A at another
// address, ...), as does LH (lighthouse), which is also a listed prefix of Norway.
constexpr std::string_view kOperatingAppendices[] = {"LH"};
// Maritime and aeronautical mobile: on no entity's ground.
constexpr std::string_view kNoEntityAppendices[] = {"MM", "AM"};

template <size_t N>
bool OneOf(std::string_view part, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), part) != std::end(list);
}

bool SaysHowNotWhere(const CallListing& listing, std::string_view part) {
  if (part.size() == 1) return !IsDigit(part[0]);
  if (OneOf(part, kOperatingAppendices)) return true;
  // /QRP, /BCN, /POTA, /SOTA, /IOTA, /WFF, /UNI ...: words, not places, unless the list holds
  // them as prefixes.
  return part.size() >= 3 && std::all_of(part.begin(), part.end(), IsLetter) &&
         listing.Prefix(part) == 0;
}

// The call area `area` in `call`: the last digit of the call's first run of digits (past a
// leading digit, as in 4X1AB or 9A2B) becomes `area`. K1ABC with 4 gives K4ABC.
void SetCallArea(char* call, size_t size, char area) {
  size_t i = 0;
  while (i < size && !IsDigit(call[i])) ++i;
  if (i == 0 && size > 0) {
    i = 1;
    while (i < size && !IsDigit(call[i])) ++i;
  }
  if (i < size) {
    while (i + 1 < size && IsDigit(call[i + 1])) ++i;
    call[i] = area;
  }
}

// The call in capitals without blanks, into `out` (kMaxCallChars characters); its length, or 0
// when it is no call.
size_t Normalise(std::string_view raw, char* out) {
  size_t size = 0;
  bool letter_or_digit = false;
  for (char c : raw) {
    if (c == ' ' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    const bool call_char = IsLetter(c) || IsDigit(c);
    if (!call_char && c != '/') return 0;
    if (size == kMaxCallChars) return 0;
    letter_or_digit = letter_or_digit || call_char;
    out[size++] = c;
  }
  return letter_or_digit ? size : 0;
}

}  // namespace

int64_t CallListing::WholeCall(std::string_view) const { return 0; }

int64_t CallListing::LongestPrefix(std::string_view text) const {
  for (size_t n = std::min(text.size(), LongestPrefixChars()); n > 0; --n) {
    if (const int64_t found = Prefix(text.substr(0, n))) return found;
  }
  return 0;
}

std::optional<std::string> NormalisedCall(std::string_view raw) {
  char text[kMaxCallChars];
  const size_t size = Normalise(raw, text);
  if (size == 0) return std::nullopt;
  return std::string(text, size);
}

int64_t FindCallEntry(const CallListing& listing, std::string_view raw) {
  char text[kMaxCallChars];
  const size_t size = Normalise(raw, text);
  if (size == 0) return 0;
  const std::string_view call(text, size);
  if (const int64_t whole = listing.WholeCall(call)) return whole;
  if (call.find('/') == std::string_view::npos) return listing.LongestPrefix(call);

  // The parts between the "/": a call of at most 32 characters has at most 16.
  std::string_view parts[kMaxCallChars / 2 + 1];
  size_t count = 0;
  for (size_t start = 0, i = 0; i <= size; ++i) {
    if (i == size || call[i] == '/') {
      if (i > start) parts[count++] = call.substr(start, i - start);
      start = i + 1;
    }
  }
  // Appendices after the first part: no entity, or dropped.
  size_t kept = 1;
  for (size_t i = 1; i < count; ++i) {
    if (OneOf(parts[i], kNoEntityAppendices)) return 0;
    if (!SaysHowNotWhere(listing, parts[i])) parts[kept++] = parts[i];
  }
  count = kept;

  char rest_text[kMaxCallChars];
  size_t rest_size = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) rest_text[rest_size++] = '/';
    rest_size =
        size_t(std::copy(parts[i].begin(), parts[i].end(), rest_text + rest_size) - rest_text);
  }
  const std::string_view rest(rest_text, rest_size);
  if (rest != call) {
    if (const int64_t whole = listing.WholeCall(rest)) return whole;
  }
  if (count == 1) return listing.LongestPrefix(parts[0]);

  const std::string_view first = parts[0], second = parts[1];
  if (second.size() == 1 && IsDigit(second[0])) {
    char area_text[kMaxCallChars];
    std::copy(first.begin(), first.end(), area_text);
    SetCallArea(area_text, first.size(), second[0]);
    return listing.LongestPrefix(std::string_view(area_text, first.size()));
  }
  const int64_t first_listed = listing.Prefix(first);
  const int64_t second_listed = listing.Prefix(second);
  if (first_listed != 0 && second_listed == 0) return first_listed;
  if (second_listed != 0 && first_listed == 0) return second_listed;
  const bool second_shorter = second.size() < first.size();
  const std::string_view chosen = second_shorter ? second : first;
  const std::string_view other = second_shorter ? first : second;
  if (const int64_t found = listing.LongestPrefix(chosen)) return found;
  return listing.LongestPrefix(other);
}

}  // namespace maps
