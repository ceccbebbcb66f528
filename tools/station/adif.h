#pragma once
// Reader of ADIF 3 files in the .adi form that logging programs write:
//
//   optional header text <ADIF_VER:5>3.1.4 <EOH>
//   <CALL:6>DL1ABC <QSO_DATE:8:D>20240131 <FREQ:6:N>14.195 ... <EOR>
//
// A field is "<" name ":" length [":" type] ">" followed by `length` bytes of data (bytes, as the
// programs that write UTF-8 count them; a length that ends inside a UTF-8 character takes the
// character whole); names, <EOR> and <EOH> in any case; everything between fields (line ends,
// comments) is ignored, as is a "<" that does not begin a field. The fields before an <EOH> that
// comes before the first record are the header. A Ctrl-Z between fields ends the file.
//
// A record that cannot be read whole (a length that runs past the end of the file, more than
// kAdifMaxFields fields or kAdifMaxRecordBytes bytes, no <EOR> before the end) is handed on with
// the reason, so the caller can report it by its number and go on.
//
// A file is read front to back, the records one at a time (AdifReader), so that a file on disk
// needs about as much memory as its longest record allows, whatever its size: the reader keeps
// a window of the file from the start of the record it is in, and the bytes before it go.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace station {

constexpr size_t kAdifMaxFileBytes = 256u << 20;
constexpr size_t kAdifMaxFields = 1000;  // per record
constexpr size_t kAdifMaxNameChars = 64;
// A record (from its first field to its <EOR>) of more bytes is refused as a whole (the longest
// field a log record keeps has 79 characters): the reader's window never needs more.
constexpr size_t kAdifMaxRecordBytes = 8u << 20;

struct AdifField {
  std::string_view name;  // as written
  std::string_view type;  // the type indicator, often empty
  std::string_view data;  // the counted bytes
};

struct AdifRecord {
  size_t number = 0;  // 1 for the first record of the file
  std::span<const AdifField> fields;
  std::string_view error;  // empty for a record read whole
};

// The data of field `name` (any case), or nullptr.
const AdifField* FindField(std::span<const AdifField> fields, std::string_view name);

// Where the bytes of an ADIF file come from.
class AdifSource {
 public:
  virtual ~AdifSource() = default;
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  // The file's size as known before reading (for the refusal of a file too large and of a
  // field that claims more bytes than the file has); kUnknownSize for a pipe.
  virtual uint64_t Size() const = 0;
  // Up to `room` further bytes into `out`: how many it put there, 0 at the end; or the failure
  // saying why the file cannot be read on.
  virtual pc::Result<size_t> Read(char* out, size_t room) = 0;
  // The whole text, when it is in memory already: then the reader takes its views from it.
  virtual std::optional<std::string_view> Whole() const { return std::nullopt; }
};

// An ADIF text in memory.
class AdifText final : public AdifSource {
 public:
  explicit AdifText(std::string_view text) : text_(text) {}
  uint64_t Size() const override { return text_.size(); }
  pc::Result<size_t> Read(char* out, size_t room) override;
  std::optional<std::string_view> Whole() const override { return text_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// Reads an ADIF file record by record. Fails (status() a failure) only for a file that is no
// ADIF file at all: too large, holding zero bytes (binary; in a file on disk that may show
// only after records before them were handed on), without a single field, or one that cannot
// be read on.
class AdifReader {
 public:
  explicit AdifReader(AdifSource& source);
  AdifReader(const AdifReader&) = delete;
  AdifReader& operator=(const AdifReader&) = delete;

  // The next record in the order of the file, false after the last one. Its views hold until
  // the next call (for a text in memory: as long as the text).
  bool Next(AdifRecord& record);
  // The header's fields; known once Next has given the first record (or false). They hold as
  // long as the reader (for a text in memory: as long as the text).
  std::span<const AdifField> header() const { return header_; }
  const pc::Status& status() const { return status_; }

 private:
  // The bytes [base_, base_ + length_) of the file are in the window at data_.
  char At(uint64_t at) const { return data_[at - base_]; }
  uint64_t End() const { return base_ + length_; }
  // Makes the window reach `until` if the file does; false when reading failed.
  bool Fill(uint64_t until);
  void Fail(const std::string& why);
  void TakeFields();  // the record's fields as views of the window
  void ClearRecord();

  AdifSource& source_;
  std::optional<std::string_view> whole_;
  std::vector<char> buffer_;
  const char* data_ = nullptr;
  uint64_t base_ = 0;
  uint64_t length_ = 0;
  uint64_t size_ = 0;      // the file's size as the source gave it
  uint64_t pos_ = 0;       // where reading goes on
  bool ended_ = false;     // the source has given its last byte
  bool finished_ = false;  // Next has said false
  pc::Status status_;

  struct Span {
    uint64_t at = 0;
    size_t size = 0;
  };
  struct FieldAt {
    Span name, type, data;
  };
  std::vector<FieldAt> spans_;  // the fields of the record in progress, by where they lie
  std::vector<AdifField> fields_;
  std::string record_error_;
  uint64_t record_start_ = 0;  // the record's first field, which the window keeps
  bool in_record_ = false;     // fields_ refer to the window
  bool dropping_ = false;      // the record is too long: its fields are not kept
  bool handed_on_ = false;     // the last Next gave a record: clear it first
  size_t number_ = 1;
  bool any_tag_ = false;
  bool header_possible_ = true;  // no record has ended yet
  std::vector<AdifField> header_;
  std::string header_bytes_;  // the header's views, when the window lets go of them
};

// Reads `text`, which must outlive the views handed on. The header's fields go to `header`,
// each record to `on_record`. Fails only for a file that is no ADIF file at all: too large,
// holding zero bytes (binary), or without a single field.
pc::Status ParseAdif(std::string_view text, std::vector<AdifField>& header,
                     const std::function<void(const AdifRecord&)>& on_record);

}  // namespace station
