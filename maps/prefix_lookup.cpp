#include "maps/prefix_lookup.h"

#include "maps/call_rules.h"
#include "maps/station_files.h"

namespace maps {
namespace {

constexpr int16_t kPrefixKey = 1;

store::RecordRef LookUp(std::string_view text) {
  store::RecordRef ref = 0;
  ResetPrefixCursor(kPrefixKey);
  FindPrefix(kPrefixKey, std::string(text), ref);
  return ref > 0 ? ref : 0;
}

// The keys of index 1 as the listed prefixes. A prefix record holds at most 6 characters, so a
// longer text is never looked up (the store would compare only its beginning).
class PrefixFileListing : public CallListing {
 public:
  int64_t Prefix(std::string_view text) const override {
    if (text.empty() || text.size() > prefix_layout::kPrefix.max) return 0;
    return LookUp(text);
  }
  size_t LongestPrefixChars() const override { return prefix_layout::kPrefix.max; }
};

}  // namespace

store::RecordRef FindPrefixOfEntry(const std::string& entry) {
  if (entry.empty()) return 0;
  if (const store::RecordRef exact = LookUp(entry)) return exact;
  return store::RecordRef(FindCallEntry(PrefixFileListing(), entry));
}

}  // namespace maps
