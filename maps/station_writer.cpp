#include "maps/station_writer.h"

#include <optional>
#include <string_view>

#include "maps/log_keys.h"

namespace {

// Enters `key`, cut to the index's key length, for `ref`; an index the file does not have is
// skipped.
int16_t Enter(store::KeyedFileWriter& w, int key_no, std::string_view key, store::RecordRef ref) {
  if (key_no > w.KeyCount()) return 0;
  const size_t length = size_t(w.KeyLength(key_no));
  return w.InsertKey(key_no, key.substr(0, length), ref);
}

int16_t AddBytes(store::KeyedFileWriter& w, std::span<const uint8_t> bytes,
                 store::RecordRef& ref) {
  ref = 0;
  if (!w.IsOpen()) return store::writer_status::kNotOpen;
  if (w.RecordLength() != int32_t(bytes.size())) return store::writer_status::kRecordTooLong;
  return w.AddRecord(bytes, ref);
}

}  // namespace

std::string StationWriteStatusText(int16_t code) {
  if (code == kFrequencyNotStorable) return "the frequency cannot be stored as a six-byte real";
  return store::WriterStatusText(code);
}

int16_t AddPrefixRecord(store::KeyedFileWriter& w, const PrefixRecord& rec,
                        store::RecordRef* ref_out) {
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, EncodePrefixRecord(rec), ref);
  if (code == 0) code = Enter(w, 1, rec.Prefix.substr(0, prefix_layout::kPrefix.max), ref);
  if (code == 0) code = Enter(w, 2, rec.Country.substr(0, prefix_layout::kCountry.max), ref);
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}

int16_t AddLogRecord(store::KeyedFileWriter& w, const LogRecord& rec, store::RecordRef* ref_out) {
  if (ref_out) *ref_out = 0;
  const std::optional<std::array<uint8_t, log_layout::kLength>> bytes = EncodeLogRecord(rec);
  if (!bytes) return kFrequencyNotStorable;
  // The keys are made from the record as stored: texts cut to their fields, the frequency
  // rounded to a SixByteReal.
  const LogRecord stored = DecodeLogRecord(*bytes);
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, *bytes, ref);
  for (int k = 1; code == 0 && k <= kLogKeyCount; ++k) code = Enter(w, k, LogKeyText(stored, k), ref);
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}

int16_t AddMapPosition(store::KeyedFileWriter& w, const MapPositionRecord& rec,
                       store::RecordRef* ref_out) {
  const std::string name = rec.PositionName.substr(0, position_layout::kPositionName.max);
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, EncodeMapPosition(rec), ref);
  if (code == 0) code = Enter(w, 1, name, ref);
  const bool field = name.starts_with(station_layout::kLocatorFieldPrefix);
  if (code == 0) code = Enter(w, field ? 3 : 2, name, ref);
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}
