#include "tools/station/call_entity.h"

#include <algorithm>

#include "tools/station/text_cp437.h"

namespace station {
namespace {

constexpr const char* kOperatingSuffixes[] = {"QRP", "QRPP", "LH"};
constexpr size_t kMaxCallChars = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> SplitParts(const std::string& call) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= call.size(); ++i) {
    if (i == call.size() || call[i] == '/') {
      if (i > start) parts.push_back(call.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Any single letter (/P, /M, /A, /B, ...) or one of the longer operating suffixes.
bool IsOperatingSuffix(const std::string& part) {
  if (part.size() == 1 && !IsDigit(part[0])) return true;
  for (const char* s : kOperatingSuffixes) {
    if (part == s) return true;
  }
  return false;
}

// K1ABC with area 4 gives K4ABC: the last digit of the leading letters-and-digits prefix.
std::string WithCallArea(const std::string& call, char area) {
  size_t i = 0;
  while (i < call.size() && !IsDigit(call[i])) ++i;
  if (i == 0 && !call.empty()) {  // a prefix that begins with a digit (4X, 9A): the next digit
    i = 1;
    while (i < call.size() && !IsDigit(call[i])) ++i;
  }
  std::string out = call;
  if (i < out.size()) {
    size_t last = i;
    while (last + 1 < out.size() && IsDigit(out[last + 1])) ++last;
    out[last] = area;
  }
  return out;
}

}  // namespace

std::optional<std::string> NormalisedCall(std::string_view call) {
  std::string out;
  bool has_alnum = false;
  for (char c : call) {
    if (c == ' ' || c == '\t') continue;
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c);
    if (!alnum && c != '/') return std::nullopt;
    has_alnum = has_alnum || alnum;
    out += c;
    if (out.size() > kMaxCallChars) return std::nullopt;
  }
  if (!has_alnum) return std::nullopt;
  return AsciiUpper(out);
}

namespace {

// The first two characters of a prefix of `length` characters of `text`, six bits each (the
// low bits of capitals, digits and "/" differ).
size_t HeadOf(std::string_view text, size_t length) {
  const size_t first = static_cast<uint8_t>(text[0]) & 63u;
  const size_t second = length > 1 ? static_cast<uint8_t>(text[1]) & 63u : 0;
  return first * 64 + second;
}

}  // namespace

CallEntityRules::CallEntityRules(const CtyFile& file) : file_(file) {
  for (size_t e = 0; e < file.entities.size(); ++e) {
    for (const CtyAlias& alias : file.entities[e].aliases) {
      auto& table = alias.whole_call ? whole_calls_ : prefixes_;
      // A call or prefix listed twice belongs to its first entity.
      if (table.emplace(alias.text, Target{e, &alias}).second && !alias.whole_call &&
          alias.text.size() > longest_prefix_) {
        longest_prefix_ = alias.text.size();
      }
    }
  }
  heads_.resize(longest_prefix_ + 1);
  for (const auto& [text, target] : prefixes_) {
    if (!text.empty()) heads_[text.size()].set(HeadOf(text, text.size()));
  }
}

std::optional<EntityMatch> CallEntityRules::Whole(const std::string& call) const {
  const auto it = whole_calls_.find(call);
  if (it == whole_calls_.end()) return std::nullopt;
  return EntityMatch{it->second.entity, it->second.alias};
}

std::optional<EntityMatch> CallEntityRules::LongestPrefix(const std::string& text) const {
  for (size_t n = std::min(text.size(), longest_prefix_); n > 0; --n) {
    if (!heads_[n].test(HeadOf(text, n))) continue;
    const auto it = prefixes_.find(text.substr(0, n));
    if (it != prefixes_.end()) {
      return EntityMatch{it->second.entity, it->second.alias};
    }
  }
  return std::nullopt;
}

std::optional<EntityMatch> CallEntityRules::Find(std::string_view raw) const {
  const auto call = NormalisedCall(raw);
  if (!call) return std::nullopt;
  if (auto m = Whole(*call)) return m;
  // A call of one part has no suffix to drop and no other part to choose.
  if (call->find('/') == std::string::npos) return LongestPrefix(*call);

  std::vector<std::string> parts = SplitParts(*call);
  if (parts.empty()) return std::nullopt;
  if (parts.size() > 1 && (parts.back() == "MM" || parts.back() == "AM")) return std::nullopt;
  while (parts.size() > 1 && IsOperatingSuffix(parts.back())) parts.pop_back();
  std::string rest = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) rest += "/" + parts[i];
  if (rest != *call) {
    if (auto m = Whole(rest)) return m;
  }

  std::string base = parts[0];
  if (parts.size() >= 2) {
    const std::string& second = parts[1];
    if (second.size() == 1 && IsDigit(second[0])) {
      base = WithCallArea(parts[0], second[0]);
    } else if (second.size() < parts[0].size()) {
      base = second;
    }
  }
  return LongestPrefix(base);
}

std::string HowMatched(const EntityMatch& match) {
  if (!match.alias) return "";
  return (match.alias->whole_call ? "whole call " : "prefix ") + match.alias->text;
}

EntityValues CallEntityRules::ValuesOf(const EntityMatch& match) const {
  const CtyEntity& e = file_.entities[match.entity];
  EntityValues v{e.cq_zone, e.itu_zone, e.continent, e.position, e.utc_offset_h};
  if (match.alias) {
    const CtyOverrides& o = match.alias->overrides;
    if (o.cq_zone) v.cq_zone = *o.cq_zone;
    if (o.itu_zone) v.itu_zone = *o.itu_zone;
    if (o.continent) v.continent = *o.continent;
    if (o.position) v.position = *o.position;
    if (o.utc_offset_h) v.utc_offset_h = *o.utc_offset_h;
  }
  return v;
}

}  // namespace station
