#include "tools/station/adif.h"

#include <cstring>

#include "tools/station/text_cp437.h"

namespace station {
namespace {

constexpr size_t kMaxLengthDigits = 18;
constexpr size_t kMaxTypeChars = 16;

bool IsNameChar(char c) {
  return static_cast<unsigned char>(c) > ' ' && c != ':' && c != '<' && c != '>' && c != ',';
}

enum class TagKind { None, Field, EndOfRecord, EndOfHeader };

struct Tag {
  TagKind kind = TagKind::None;
  AdifField field;
  uint64_t length = 0;
  size_t end = 0;  // just past the ">"
};

// Reads the tag at text[lt] == '<'; TagKind::None when it is not one.
Tag ReadTag(std::string_view text, size_t lt) {
  Tag tag;
  size_t i = lt + 1;
  const size_t name_start = i;
  while (i < text.size() && i - name_start <= kAdifMaxNameChars && IsNameChar(text[i])) ++i;
  const std::string_view name = text.substr(name_start, i - name_start);
  if (name.empty() || name.size() > kAdifMaxNameChars || i >= text.size()) return tag;
  if (text[i] == '>') {
    if (EqualsIgnoringCase(name, "EOR")) tag.kind = TagKind::EndOfRecord;
    if (EqualsIgnoringCase(name, "EOH")) tag.kind = TagKind::EndOfHeader;
    tag.end = i + 1;
    return tag;
  }
  if (text[i] != ':') return tag;
  ++i;
  const size_t digits_start = i;
  uint64_t length = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits_start < kMaxLengthDigits) {
    length = length * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
  }
  if (i == digits_start || i >= text.size()) return tag;
  std::string_view type;
  if (text[i] == ':') {
    const size_t type_start = ++i;
    while (i < text.size() && i - type_start <= kMaxTypeChars && IsNameChar(text[i])) ++i;
    type = text.substr(type_start, i - type_start);
    if (type.size() > kMaxTypeChars || i >= text.size()) return tag;
  }
  if (text[i] != '>') return tag;
  tag.kind = TagKind::Field;
  tag.field.name = name;
  tag.field.type = type;
  tag.length = length;
  tag.end = i + 1;
  return tag;
}

// The bytes a field's data needs beyond its counted `length` so as not to end inside a UTF-8
// character: 0 unless its last bytes begin a character whose remaining bytes follow in `text`
// (a length counted in characters, or cut short, would otherwise leave half a letter). A byte
// of Latin-1 text is never followed by the continuation bytes it would need, so it stays alone.
size_t Utf8Completion(std::string_view text, size_t start, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  const size_t end = start + length;
  size_t lead = end;
  for (size_t back = 0; back < 3 && lead > start; ++back) {
    --lead;
    if (!continuation(lead)) break;
  }
  if (lead == end || byte(lead) < 0xC2 || byte(lead) > 0xF4) return 0;
  const size_t needed = byte(lead) >= 0xF0 ? 4 : byte(lead) >= 0xE0 ? 3 : 2;
  const size_t have = end - lead;
  if (have >= needed) return 0;
  for (size_t i = end; i < lead + needed; ++i) {
    if (i >= text.size() || !continuation(i)) return 0;
  }
  return lead + needed - end;
}

}  // namespace

const AdifField* FindField(std::span<const AdifField> fields, std::string_view name) {
  for (const AdifField& f : fields) {
    if (EqualsIgnoringCase(f.name, name)) return &f;
  }
  return nullptr;
}

bool ParseAdif(std::string_view text, std::vector<AdifField>& header,
               const std::function<void(const AdifRecord&)>& on_record, std::string& error) {
  header.clear();
  if (text.size() > kAdifMaxFileBytes) {
    error = "the file has " + std::to_string(text.size()) + " bytes, more than an ADIF log (" +
            std::to_string(kAdifMaxFileBytes >> 20) + " MB)";
    return false;
  }
  if (std::memchr(text.data(), 0, text.size()) != nullptr) {
    error = "not an ADIF file (it holds zero bytes, as binary files do)";
    return false;
  }
  std::vector<AdifField> fields;
  std::string record_error;
  size_t number = 1;
  bool any_tag = false;
  bool header_possible = true;  // no record has ended yet
  const auto emit = [&](std::string_view why) {
    if (record_error.empty()) record_error = why;
    on_record(AdifRecord{number++, fields, record_error});
    fields.clear();
    record_error.clear();
    header_possible = false;
  };

  size_t pos = 0;
  while (pos < text.size()) {
    // Text between fields: skip to the next "<", stopping at a Ctrl-Z.
    const char* from = text.data() + pos;
    const size_t left = text.size() - pos;
    const char* lt = static_cast<const char*>(std::memchr(from, '<', left));
    const char* eof = static_cast<const char*>(std::memchr(from, '\x1A', lt ? lt - from : left));
    if (eof || !lt) break;
    const size_t at = static_cast<size_t>(lt - text.data());
    const Tag tag = ReadTag(text, at);
    switch (tag.kind) {
      case TagKind::None:
        pos = at + 1;
        break;
      case TagKind::EndOfRecord:
        any_tag = true;
        pos = tag.end;
        if (!fields.empty() || !record_error.empty()) emit("");
        break;
      case TagKind::EndOfHeader:
        any_tag = true;
        pos = tag.end;
        if (header_possible) {
          header = fields;
          fields.clear();
          record_error.clear();
          header_possible = false;
        }
        break;
      case TagKind::Field: {
        any_tag = true;
        pos = tag.end;
        if (tag.length > text.size() - tag.end) {
          if (record_error.empty()) {
            record_error = "field " + std::string(tag.field.name) + " claims " +
                           std::to_string(tag.length) + " bytes, past the end of the file";
          }
          break;  // read on after the tag: the next fields may still be whole
        }
        AdifField field = tag.field;
        const size_t length = static_cast<size_t>(tag.length);
        field.data = text.substr(tag.end, length + Utf8Completion(text, tag.end, length));
        pos = tag.end + field.data.size();
        if (fields.size() == kAdifMaxFields) {
          if (record_error.empty()) {
            record_error = "more than " + std::to_string(kAdifMaxFields) + " fields";
          }
        } else {
          fields.push_back(field);
        }
        break;
      }
    }
  }
  if (!fields.empty() || !record_error.empty()) emit("no <EOR> before the end of the file");
  if (!any_tag) {
    error = "not an ADIF file (no field such as <CALL:5>... in it)";
    return false;
  }
  return true;
}

}  // namespace station
