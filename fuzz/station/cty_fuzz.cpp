// libFuzzer target for the country file reader: any bytes as a cty.dat; what reads whole also
// goes through the Country texts and the call rules, with calls taken from the input itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/station/call_entity.h"
#include "tools/station/country_names.h"
#include "tools/station/cty_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const pc::Result<station::CtyFile> parsed = station::ParseCty(text);
  if (!parsed.ok()) return 0;
  const station::CtyFile& file = *parsed;
  std::vector<std::string> names;
  for (const auto& e : file.entities) names.push_back(e.name);
  const auto texts = station::CountryTexts(names);
  if (texts.size() != names.size()) __builtin_trap();
  const station::CallEntityRules rules(file);
  for (const auto& e : file.entities) {
    for (const auto& a : e.aliases) {
      for (const std::string& call :
           {a.text, a.text + "/P", "DL/" + a.text + "/MM", a.text + "/7"}) {
        if (const auto m = rules.Find(call)) rules.ValuesOf(*m);
      }
    }
  }
  return 0;
}
