// libFuzzer target for the ADIF reader: any bytes as an .adi file; every record it hands on
// also goes through the contact reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/station/adif.h"
#include "tools/station/adif_contact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<station::AdifField> header;
  (void)station::ParseAdif(text, header, [&](const station::AdifRecord& record) {
    for (const auto& f : record.fields) {
      if (f.data.data() < text.data() || f.data.data() + f.data.size() > text.data() + size) {
        __builtin_trap();  // a field outside the file
      }
    }
    station::Contact contact;
    (void)station::ContactFromFields(record.fields, contact);
    station::OwnLocatorOf(record.fields);
  });
  return 0;
}
