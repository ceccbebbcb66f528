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
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' &&
         i - digits_start < kMaxLengthDigits) {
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

pc::Result<size_t> AdifText::Read(char* out, size_t room) {
  const size_t got = std::min(room, text_.size() - at_);
  std::memcpy(out, text_.data() + at_, got);
  at_ += got;
  return got;
}

namespace {

// A file on disk is read in pieces of this size.
constexpr size_t kReadPiece = 1u << 20;
// A tag is read whole from a window that reaches this far beyond its "<" (or to the file's end):
// "<", a name of up to 64 characters and one more, ":", 18 digits, ":", a type of up to 16 and
// one more, ">".
constexpr uint64_t kTagLookahead = 128;

}  // namespace

AdifReader::AdifReader(AdifSource& source) : source_(source), whole_(source.Whole()) {
  size_ = source.Size();
  if (whole_) {
    data_ = whole_->data();
    length_ = whole_->size();
    size_ = whole_->size();
    ended_ = true;
  }
  if (size_ != AdifSource::kUnknownSize && size_ > kAdifMaxFileBytes) {
    Fail("the file has " + std::to_string(size_) + " bytes, more than an ADIF log (" +
         std::to_string(kAdifMaxFileBytes >> 20) + " MB)");
  } else if (whole_ && std::memchr(data_, 0, length_) != nullptr) {
    Fail("not an ADIF file (it holds zero bytes, as binary files do)");
  }
}

void AdifReader::Fail(const std::string& why) {
  if (status_.ok()) status_ = pc::Failure(why);
  finished_ = true;
}

void AdifReader::TakeFields() {
  fields_.clear();
  const auto view = [&](const Span& at) {
    return std::string_view(data_ + (at.at - base_), at.size);
  };
  for (const FieldAt& f : spans_) fields_.push_back({view(f.name), view(f.type), view(f.data)});
}

void AdifReader::ClearRecord() {
  spans_.clear();
  fields_.clear();
  record_error_.clear();
  in_record_ = false;
  dropping_ = false;
}

bool AdifReader::Fill(uint64_t until) {
  if (!status_.ok()) return false;
  while (End() < until && !ended_) {
    // What the record in progress does not refer to goes (bytes before it, or skipped ones).
    const uint64_t keep = in_record_ ? record_start_ : pos_;
    if (keep >= End()) {
      base_ = End();
      length_ = 0;
    } else if (keep > base_) {
      const size_t drop = static_cast<size_t>(keep - base_);
      std::memmove(buffer_.data(), buffer_.data() + drop, static_cast<size_t>(length_) - drop);
      length_ -= drop;
      base_ = keep;
    }
    // Bytes to be skipped are read up to where they end, in pieces, and let go.
    const size_t want = keep > End()
                            ? static_cast<size_t>(std::min<uint64_t>(kReadPiece, keep - End()))
                            : kReadPiece;
    if (buffer_.size() < length_ + want) buffer_.resize(static_cast<size_t>(length_) + want);
    const pc::Result<size_t> read = source_.Read(buffer_.data() + length_, want);
    if (!read.ok()) {
      Fail(read.status().message());
      return false;
    }
    const size_t got = *read;
    data_ = buffer_.data();
    if (got == 0) {
      ended_ = true;
      break;
    }
    if (std::memchr(buffer_.data() + length_, 0, got) != nullptr) {
      Fail("not an ADIF file (it holds zero bytes, as binary files do)");
      return false;
    }
    length_ += got;
    if (End() > kAdifMaxFileBytes) {
      Fail("the file has more than " + std::to_string(kAdifMaxFileBytes >> 20) +
           " MB, more than an ADIF log");
      return false;
    }
  }
  return true;
}

bool AdifReader::Next(AdifRecord& record) {
  if (handed_on_) {
    ClearRecord();
    handed_on_ = false;
  }
  if (finished_) return false;
  const auto hand_on = [&](std::string_view why) {
    if (record_error_.empty()) record_error_ = why;
    TakeFields();
    record = AdifRecord{number_++, fields_, record_error_};
    header_possible_ = false;
    handed_on_ = true;
    return true;
  };
  // A record longer than the limit is refused whole; its bytes are let go as they are read.
  const auto too_long = [&] {
    if (record_error_.empty()) {
      record_error_ = "more than " + std::to_string(kAdifMaxRecordBytes >> 20) + " MB";
    }
    spans_.clear();
    in_record_ = false;
    dropping_ = true;
  };
  for (;;) {
    // Text between fields: skip to the next "<", stopping at a Ctrl-Z.
    bool found = false;
    uint64_t lt = 0;
    for (;;) {
      if (pos_ >= End()) {
        if (!Fill(pos_ + 1)) return false;
        if (pos_ >= End()) break;
      }
      const char* from = data_ + (pos_ - base_);
      const size_t left = static_cast<size_t>(End() - pos_);
      const char* at = static_cast<const char*>(std::memchr(from, '<', left));
      if (std::memchr(from, '\x1A', at ? static_cast<size_t>(at - from) : left) != nullptr) break;
      if (at) {
        lt = base_ + static_cast<uint64_t>(at - data_);
        found = true;
        break;
      }
      pos_ = End();
      if (in_record_ && pos_ - record_start_ > kAdifMaxRecordBytes) too_long();
    }
    if (found && in_record_ && lt - record_start_ > kAdifMaxRecordBytes) too_long();
    if (!found) break;
    if (!Fill(lt + kTagLookahead)) return false;
    Tag tag = ReadTag(std::string_view(data_, static_cast<size_t>(length_)),
                      static_cast<size_t>(lt - base_));
    const uint64_t end = base_ + tag.end;
    switch (tag.kind) {
      case TagKind::None: pos_ = lt + 1; break;
      case TagKind::EndOfRecord:
        any_tag_ = true;
        pos_ = end;
        if (!spans_.empty() || !record_error_.empty()) return hand_on("");
        break;
      case TagKind::EndOfHeader:
        any_tag_ = true;
        pos_ = end;
        if (header_possible_) {
          TakeFields();
          header_ = fields_;
          if (!whole_) {
            // Copied: the window lets go of the header's bytes.
            size_t bytes = 0;
            for (const AdifField& f : header_)
              bytes += f.name.size() + f.type.size() + f.data.size();
            header_bytes_.clear();
            header_bytes_.reserve(bytes);
            const auto keep = [&](std::string_view& v) {
              const size_t at = header_bytes_.size();
              header_bytes_.append(v);
              v = std::string_view(header_bytes_.data() + at, v.size());
            };
            for (AdifField& f : header_) {
              keep(f.name);
              keep(f.type);
              keep(f.data);
            }
          }
          ClearRecord();
          header_possible_ = false;
        }
        break;
      case TagKind::Field: {
        any_tag_ = true;
        pos_ = end;
        if (tag.length > size_ - std::min(size_, end)) {
          if (record_error_.empty()) {
            record_error_ = "field " + std::string(tag.field.name) + " claims " +
                            std::to_string(tag.length) + " bytes, past the end of the file";
          }
          break;  // read on after the tag: the next fields may still be whole
        }
        const uint64_t data_end = end + tag.length;
        if (!in_record_ && !dropping_) {
          record_start_ = lt;
          in_record_ = true;
        }
        if (dropping_ || data_end - record_start_ > kAdifMaxRecordBytes) {
          too_long();
          pos_ = data_end;
          break;
        }
        const std::string name(tag.field.name);  // the window may move under the tag's views
        const uint64_t name_at = lt + 1;
        const size_t type_from_name =
            tag.field.type.empty() ? 0 : size_t(tag.field.type.data() - tag.field.name.data());
        const size_t name_size = tag.field.name.size();
        const size_t type_size = tag.field.type.size();
        if (!Fill(data_end)) return false;
        if (End() < data_end) {  // the file is shorter than it said
          if (record_error_.empty()) {
            record_error_ = "field " + name + " claims " + std::to_string(tag.length) +
                            " bytes, past the end of the file";
          }
          break;
        }
        // A length that ends inside a UTF-8 character takes the rest of it (at most 3 bytes).
        if (!Fill(data_end + 3)) return false;
        const size_t length = static_cast<size_t>(tag.length);
        const size_t whole =
            length + Utf8Completion(std::string_view(data_, static_cast<size_t>(length_)),
                                    static_cast<size_t>(end - base_), length);
        // Where the field's parts lie in the file: the window may move before it is handed on.
        FieldAt field;
        field.name = {name_at, name_size};
        field.type = {name_at + type_from_name, type_size};
        field.data = {end, whole};
        pos_ = end + whole;
        if (spans_.size() == kAdifMaxFields) {
          if (record_error_.empty()) {
            record_error_ = "more than " + std::to_string(kAdifMaxFields) + " fields";
          }
        } else {
          spans_.push_back(field);
        }
        break;
      }
    }
  }
  finished_ = true;
  if (!any_tag_) Fail("not an ADIF file (no field such as <CALL:5>... in it)");
  if (!spans_.empty() || !record_error_.empty())
    return hand_on("no <EOR> before the end of the file");
  return false;
}

pc::Status ParseAdif(std::string_view text, std::vector<AdifField>& header,
                     const std::function<void(const AdifRecord&)>& on_record) {
  header.clear();
  AdifText source(text);
  AdifReader reader(source);
  AdifRecord record;
  while (reader.Next(record)) on_record(record);
  header.assign(reader.header().begin(), reader.header().end());
  return reader.status();
}

}  // namespace station
