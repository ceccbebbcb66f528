#include "tools/station/cty_file.h"

#include <charconv>
#include <cmath>
#include <vector>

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
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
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
pc::Status ParseAlias(std::string_view raw, CtyAlias& alias) {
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
    return pc::Failure("alias \"" + compact + "\" has no call or prefix");
  }
  alias.text = AsciiUpper(s.substr(0, n));
  s.remove_prefix(n);
  while (!s.empty()) {
    const char open = s.front();
    const char close = open == '('   ? ')'
                       : open == '[' ? ']'
                       : open == '<' ? '>'
                       : open == '{' ? '}'
                       : open == '~' ? '~'
                                     : '\0';
    const size_t end = close ? s.find(close, 1) : std::string_view::npos;
    if (end == std::string_view::npos) {
      return pc::Failure("alias \"" + compact + "\" has an unreadable override");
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
      return pc::Failure("alias \"" + compact + "\" has a bad override \"" + std::string(1, open) +
                         std::string(inner) + std::string(1, close) + "\"");
    }
  }
  return pc::Status();
}

// The eight values of an entity's header, checked; `line` names where they stand.
pc::Status EntityFromFields(const std::string_view (&field)[8], size_t line, CtyEntity& e) {
  const auto bad = [&](const char* what, std::string_view value) {
    return pc::Failure(LineText(line) + "bad " + what + " \"" + std::string(value) + "\"");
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
  return pc::Status();
}

pc::Status ParseHeader(Reader& in, CtyEntity& e) {
  const size_t line = in.line();
  std::string_view field[8];
  for (auto& f : field) {
    const auto text = in.Until(':', kCtyMaxNameChars + 16);
    if (!text || text->find(';') != std::string_view::npos) {
      return pc::Failure(LineText(line) + "an entity needs eight fields ended by \":\"");
    }
    f = Trim(*text);
  }
  return EntityFromFields(field, line, e);
}

// One alias more for the file's count, checked against the limits.
pc::Status AddAlias(std::string_view raw, size_t line, CtyFile& file, CtyEntity& entity) {
  if (file.alias_count == kCtyMaxAliases) {
    return pc::Failure(LineText(line) + "more than " + std::to_string(kCtyMaxAliases) + " aliases");
  }
  CtyAlias alias;
  if (const pc::Status parsed = ParseAlias(raw, alias); !parsed.ok()) {
    return pc::Failure(LineText(line) + parsed.message());
  }
  if (alias.text.size() > kCtyMaxAliasChars) {
    return pc::Failure(LineText(line) + "alias \"" + alias.text + "\" is longer than " +
                       std::to_string(kCtyMaxAliasChars) + " characters");
  }
  entity.aliases.push_back(std::move(alias));
  ++file.alias_count;
  return pc::Status();
}

// The aliases of `entity` up to the ";" that ends their list.
pc::Status ParseAliasList(Reader& in, CtyFile& file, CtyEntity& entity) {
  for (bool last = false; !last;) {
    in.SkipBlanks();
    const size_t line = in.line();
    char stop = 0;
    const auto raw = in.UntilEither(',', ';', kCtyMaxAliasChars + 64, stop);
    if (!raw) {
      return pc::Failure(LineText(line) + "the aliases of \"" + entity.name +
                         "\" run on without \",\" or \";\"");
    }
    last = stop == ';';
    if (Trim(*raw).empty() && last && !entity.aliases.empty()) break;  // "DL,DA,;"
    if (pc::Status added = AddAlias(*raw, line, file, entity); !added.ok()) return added;
  }
  return pc::Status();
}

// Stands for a "#   PFX:" line in the text the reader sees (see Uncommented).
constexpr char kBlockMark = '\x01';

bool IsBlankOnly(std::string_view s) { return Trim(s).empty(); }

// The text of a country file with its comment lines emptied (their line ends stay, so the
// reader's line numbers are the file's). A line whose first non-blank character is "#" is a
// comment ("# RELEASE 2024.01.02", "# ADIF 291") except a "#   PFX:" line, which opens a block of
// further aliases of the entity above it, running to the ";" that ends the block: the line
// becomes the block mark, followed by what stands after "PFX:" when that is the block's first
// aliases (it holds a "," ";" or an override) and by nothing when it only names the block. Lines
// of an open block that begin with "#" as well are taken without it.
std::string Uncommented(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_block = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_end = end != std::string_view::npos;
    if (!has_end) end = text.size();
    std::string_view line = text.substr(start, end - start);
    size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    if (first < line.size() && line[first] == '#') {
      std::string_view rest = line.substr(first + 1);
      const std::string_view label = Trim(rest);
      if (label.size() >= 4 && EqualsIgnoringCase(label.substr(0, 4), "PFX:")) {
        const std::string_view after = Trim(label.substr(4));
        const bool aliases = after.find_first_of(",;([<{~") != std::string_view::npos;
        out += kBlockMark;
        if (aliases) out += after;
        in_block = !aliases || after.find(';') == std::string_view::npos;
      } else if (in_block) {
        out += rest;
        if (rest.find(';') != std::string_view::npos) in_block = false;
      }
    } else {
      out += line;
      if (in_block && line.find(';') != std::string_view::npos) in_block = false;
    }
    if (has_end) out += '\n';
    start = end + 1;
  }
  return out;
}

// The fields of one line of the CSV form, split at commas; a field in double quotes may hold
// commas ("" stands for one quote).
std::vector<std::string> CsvFields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"' && IsBlankOnly(fields.back())) {
      fields.back().clear();
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The CSV form (cty.csv), one entity a line:
//   prefix,name,DXCC code,continent,CQ zone,ITU zone,latitude,longitude,UTC offset,aliases;
// with the aliases separated by blanks, each written as in cty.dat.
pc::Status ParseCsv(std::string_view text, CtyFile& file) {
  size_t line_no = 0;
  size_t start = 0;
  while (start < text.size()) {
    ++line_no;
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (file.entities.size() == kCtyMaxEntities) {
      return pc::Failure(LineText(line_no) + "more than " + std::to_string(kCtyMaxEntities) +
                         " entities");
    }
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() != 10) {
      return pc::Failure(LineText(line_no) +
                         "a line of the CSV form needs ten fields (prefix, name, DXCC, "
                         "continent, CQ zone, ITU zone, latitude, longitude, UTC offset, "
                         "aliases), not " +
                         std::to_string(f.size()));
    }
    const std::string_view dxcc = Trim(f[2]);
    if (!dxcc.empty() && !ParseInt(dxcc, 0, 9999)) {
      return pc::Failure(LineText(line_no) + "bad DXCC code \"" + std::string(dxcc) + "\"");
    }
    const std::string_view header[8] = {Trim(f[1]), f[4], f[5], Trim(f[3]),
                                        f[6],       f[7], f[8], Trim(f[0])};
    CtyEntity entity;
    if (pc::Status read = EntityFromFields(header, line_no, entity); !read.ok()) return read;
    std::string_view aliases = Trim(f[9]);
    if (!aliases.empty() && aliases.back() == ';') aliases.remove_suffix(1);
    size_t at = 0;
    while (at < aliases.size()) {
      while (at < aliases.size() && IsBlank(aliases[at])) ++at;
      size_t stop = at;
      while (stop < aliases.size() && !IsBlank(aliases[stop])) ++stop;
      if (stop > at) {
        pc::Status added = AddAlias(aliases.substr(at, stop - at), line_no, file, entity);
        if (!added.ok()) return added;
      }
      at = stop;
    }
    if (entity.aliases.empty()) {
      return pc::Failure(LineText(line_no) + "\"" + entity.name + "\" has no aliases");
    }
    file.entities.push_back(std::move(entity));
  }
  return pc::Status();
}

// The CSV form is told apart by its first line that is no comment: a comma before any colon
// (a header of the other forms has its colons first).
bool IsCsvForm(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const size_t comma = line.find(',');
    return comma != std::string_view::npos && comma < line.find(':');
  }
  return false;
}

}  // namespace

pc::Result<CtyFile> ParseCty(std::string_view text) {
  if (text.size() > kCtyMaxFileBytes) {
    return pc::Failure("the file has " + std::to_string(text.size()) +
                       " bytes, more than a country file (" +
                       std::to_string(kCtyMaxFileBytes >> 20) + " MB)");
  }
  if (const size_t eof = text.find('\x1A'); eof != std::string_view::npos)
    text = text.substr(0, eof);
  if (text.find('\0') != std::string_view::npos) {
    return pc::Failure("not a text file (it holds zero bytes)");
  }
  CtyFile file;
  if (IsCsvForm(text)) {
    if (pc::Status read = ParseCsv(text, file); !read.ok()) return read;
    return file;
  }
  // A mark character of the file's own is refused rather than read as a block.
  if (text.find(kBlockMark) != std::string_view::npos) {
    return pc::Failure("not a text file (it holds control characters)");
  }
  const std::string plain = Uncommented(text);
  Reader in(plain);
  while (!in.AtEnd()) {
    if (in.Peek() == kBlockMark) {
      // "#   PFX:": more aliases of the entity above.
      const size_t line = in.line();
      in.Advance();
      if (file.entities.empty()) {
        return pc::Failure(LineText(line) + "a PFX block before the first entity");
      }
      pc::Status read = ParseAliasList(in, file, file.entities.back());
      if (!read.ok()) return read;
      continue;
    }
    if (file.entities.size() == kCtyMaxEntities) {
      return pc::Failure(LineText(in.line()) + "more than " + std::to_string(kCtyMaxEntities) +
                         " entities");
    }
    CtyEntity entity;
    if (pc::Status read = ParseHeader(in, entity); !read.ok()) return read;
    if (pc::Status read = ParseAliasList(in, file, entity); !read.ok()) return read;
    file.entities.push_back(std::move(entity));
  }
  return file;
}

}  // namespace station
