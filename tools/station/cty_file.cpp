#include "tools/station/cty_file.h"

#include <charconv>
#include <cmath>

#include "tools/station/text_cp437.h"

namespace station {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<int> ParseInt(std::string_view s, int lo, int hi) {
  s = Trim(s);
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

// Decimal text such as "-114.23" or "5"; no exponent, no locale.
std::optional<double> ParseDecimal(std::string_view s, double lo, double hi) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(value) || value < lo || value > hi) return std::nullopt;
  return value;
}

bool IsContinent(std::string_view s) {
  for (const char* c : {"AF", "AN", "AS", "EU", "NA", "OC", "SA"}) {
    if (s == c) return true;
  }
  return false;
}

bool IsCallChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/';
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) Advance();
  }
  // The text up to the next `stop` (not included; the reader moves past it), or nullopt at the
  // end of the file or after more than `max` characters.
  std::optional<std::string_view> Until(char stop, size_t max) {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != stop) {
      if (pos_ - start > max) return std::nullopt;
      Advance();
    }
    if (pos_ >= text_.size()) return std::nullopt;
    Advance();
    return text_.substr(start, pos_ - 1 - start);
  }
  // The same, up to the first of two stops; `stop` receives the one found.
  std::optional<std::string_view> UntilEither(char a, char b, size_t max, char& stop) {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != a && text_[pos_] != b) {
      if (pos_ - start > max) return std::nullopt;
      Advance();
    }
    if (pos_ >= text_.size()) return std::nullopt;
    stop = text_[pos_];
    Advance();
    return text_.substr(start, pos_ - 1 - start);
  }
  void Advance() {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  size_t line() const { return line_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

std::string LineText(size_t line) { return "line " + std::to_string(line) + ": "; }

// One alias with its overrides, the text between two commas (or up to the semicolon).
bool ParseAlias(std::string_view raw, CtyAlias& alias, std::string& why) {
  std::string compact;  // blanks and line ends inside an alias are ignored
  for (char c : raw) {
    if (!IsBlank(c)) compact += c;
  }
  std::string_view s = compact;
  if (!s.empty() && s.front() == '=') {
    alias.whole_call = true;
    s.remove_prefix(1);
  }
  size_t n = 0;
  while (n < s.size() && IsCallChar(s[n])) ++n;
  if (n == 0) {
    why = "alias \"" + compact + "\" has no call or prefix";
    return false;
  }
  alias.text = AsciiUpper(s.substr(0, n));
  s.remove_prefix(n);
  while (!s.empty()) {
    const char open = s.front();
    const char close = open == '(' ? ')' : open == '[' ? ']' : open == '<' ? '>'
                     : open == '{' ? '}' : open == '~' ? '~' : '\0';
    const size_t end = close ? s.find(close, 1) : std::string_view::npos;
    if (end == std::string_view::npos) {
      why = "alias \"" + compact + "\" has an unreadable override";
      return false;
    }
    const std::string_view inner = s.substr(1, end - 1);
    s.remove_prefix(end + 1);
    CtyOverrides& o = alias.overrides;
    bool ok = true;
    if (open == '(') {
      o.cq_zone = ParseInt(inner, 1, 40);
      ok = o.cq_zone.has_value();
    } else if (open == '[') {
      o.itu_zone = ParseInt(inner, 1, 90);
      ok = o.itu_zone.has_value();
    } else if (open == '<') {
      const size_t slash = inner.find('/');
      const auto lat = ParseDecimal(inner.substr(0, slash), -90, 90);
      const auto lon = slash == std::string_view::npos
                           ? std::nullopt
                           : ParseDecimal(inner.substr(slash + 1), -180, 180);
      ok = lat && lon;
      if (ok) o.position = CtyPosition{*lat, *lon};
    } else if (open == '{') {
      ok = IsContinent(inner);
      if (ok) o.continent = std::string(inner);
    } else {
      o.utc_offset_h = ParseDecimal(inner, -24, 24);
      ok = o.utc_offset_h.has_value();
    }
    if (!ok) {
      why = "alias \"" + compact + "\" has a bad override \"" + std::string(1, open) +
            std::string(inner) + std::string(1, close) + "\"";
      return false;
    }
  }
  return true;
}

bool ParseHeader(Reader& in, CtyEntity& e, std::string& error) {
  const size_t line = in.line();
  std::string_view field[8];
  for (auto& f : field) {
    const auto text = in.Until(':', kCtyMaxNameChars + 16);
    if (!text || text->find(';') != std::string_view::npos) {
      error = LineText(line) + "an entity needs eight fields ended by \":\"";
      return false;
    }
    f = Trim(*text);
  }
  const auto bad = [&](const char* what, std::string_view value) {
    error = LineText(line) + "bad " + what + " \"" + std::string(value) + "\"";
    return false;
  };
  if (field[0].empty() || field[0].size() > kCtyMaxNameChars) return bad("entity name", field[0]);
  e.name = std::string(field[0]);
  const auto cq = ParseInt(field[1], 1, 40);
  if (!cq) return bad("CQ zone", field[1]);
  const auto itu = ParseInt(field[2], 1, 90);
  if (!itu) return bad("ITU zone", field[2]);
  if (!IsContinent(field[3])) return bad("continent", field[3]);
  const auto lat = ParseDecimal(field[4], -90, 90);
  if (!lat) return bad("latitude", field[4]);
  const auto lon = ParseDecimal(field[5], -180, 180);
  if (!lon) return bad("longitude", field[5]);
  const auto tz = ParseDecimal(field[6], -24, 24);
  if (!tz) return bad("UTC offset", field[6]);
  std::string_view prefix = field[7];
  e.dxcc = !(prefix.starts_with('*'));
  if (!e.dxcc) prefix.remove_prefix(1);
  if (prefix.empty() || prefix.size() > kCtyMaxAliasChars) return bad("primary prefix", field[7]);
  for (char c : prefix) {
    if (!IsCallChar(c)) return bad("primary prefix", field[7]);
  }
  e.cq_zone = *cq;
  e.itu_zone = *itu;
  e.continent = std::string(field[3]);
  e.position = CtyPosition{*lat, *lon};
  e.utc_offset_h = *tz;
  e.primary_prefix = std::string(prefix);
  return true;
}

}  // namespace

bool ParseCty(std::string_view text, CtyFile& out, std::string& error) {
  out = CtyFile{};
  if (text.size() > kCtyMaxFileBytes) {
    error = "the file has " + std::to_string(text.size()) + " bytes, more than a country file (" +
            std::to_string(kCtyMaxFileBytes >> 20) + " MB)";
    return false;
  }
  if (const size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  if (text.find('\0') != std::string_view::npos) {
    error = "not a text file (it holds zero bytes)";
    return false;
  }
  CtyFile file;
  Reader in(text);
  while (!in.AtEnd()) {
    if (file.entities.size() == kCtyMaxEntities) {
      error = LineText(in.line()) + "more than " + std::to_string(kCtyMaxEntities) + " entities";
      return false;
    }
    CtyEntity entity;
    if (!ParseHeader(in, entity, error)) return false;
    for (bool last = false; !last;) {
      in.SkipBlanks();
      const size_t line = in.line();
      char stop = 0;
      const auto raw = in.UntilEither(',', ';', kCtyMaxAliasChars + 64, stop);
      if (!raw) {
        error = LineText(line) + "the aliases of \"" + entity.name +
                "\" run on without \",\" or \";\"";
        return false;
      }
      last = stop == ';';
      if (Trim(*raw).empty() && last && !entity.aliases.empty()) break;  // "DL,DA,;"
      if (file.alias_count == kCtyMaxAliases) {
        error = LineText(line) + "more than " + std::to_string(kCtyMaxAliases) + " aliases";
        return false;
      }
      CtyAlias alias;
      std::string why;
      if (!ParseAlias(*raw, alias, why)) {
        error = LineText(line) + why;
        return false;
      }
      if (alias.text.size() > kCtyMaxAliasChars) {
        error = LineText(line) + "alias \"" + alias.text + "\" is longer than " +
                std::to_string(kCtyMaxAliasChars) + " characters";
        return false;
      }
      entity.aliases.push_back(std::move(alias));
      ++file.alias_count;
    }
    file.entities.push_back(std::move(entity));
  }
  out = std::move(file);
  return true;
}

}  // namespace station
