#pragma once
// Reader of ADIF 3 files in the .adi form that logging programs write:
//
//   optional header text <ADIF_VER:5>3.1.4 <EOH>
//   <CALL:6>DL1ABC <QSO_DATE:8:D>20240131 <FREQ:6:N>14.195 ... <EOR>
//
// A field is "<" name ":" length [":" type] ">" followed by `length` bytes of data (bytes, as the
// programs that write UTF-8 count them; a length that ends inside a UTF-8 character takes the
// character whole); names, <EOR> and <EOH> in any case; everything between fields (line ends, comments) is ignored, as is
// a "<" that does not begin a field. The fields before an <EOH> that comes before the first
// record are the header. A Ctrl-Z between fields ends the file.
//
// A record that cannot be read whole (a length that runs past the end of the file, more than
// kAdifMaxFields fields, no <EOR> before the end) is handed on with the reason, so the caller
// can report it by its number and go on.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace station {

constexpr size_t kAdifMaxFileBytes = 256u << 20;
constexpr size_t kAdifMaxFields = 1000;  // per record
constexpr size_t kAdifMaxNameChars = 64;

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

// Reads `text`, which must outlive the views handed on. The header's fields go to `header`,
// each record to `on_record`. Fails (with `error`) only for a file that is no ADIF file at all:
// too large, holding zero bytes (binary), or without a single field.
bool ParseAdif(std::string_view text, std::vector<AdifField>& header,
               const std::function<void(const AdifRecord&)>& on_record, std::string& error);

}  // namespace station
