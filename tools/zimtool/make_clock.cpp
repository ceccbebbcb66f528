// picture make-clock [--title TEXT] [--left TEXT] [--right TEXT] [--scheme NAME] [--name NAME]
//                    [--replace]
//
// Draws a clock picture like the bundled one (tools/demo/demo_pictures.h): two dials for the
// hands the clock draws at (190, 252) and (436, 252), the title in the top band, a caption over
// each dial, the label panel, in one of the colour schemes (`--scheme list` names them). It is
// stored as "UHR" (or --name) in one transaction; a picture of that name is replaced only with
// --replace, so a hand-drawn clock is not lost by accident.
#include "tools/zimtool/make_clock.h"

#include <iostream>
#include <optional>

#include "display/pcx.h"
#include "display/picture_store.h"
#include "display/stored_pictures.h"
#include "tools/demo/demo_pictures.h"
#include "tools/zimtool/engine_scope.h"

namespace zimtool {

int MakeClock(const Args& args, const std::string& store_name) {
  demo::ClockTexts texts;
  std::string scheme_name = demo::ClockSchemes()[0].name;
  std::string name = "UHR";
  bool replace = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--replace") {
      replace = true;
      continue;
    }
    std::string* target = a == "--title"    ? &texts.title
                          : a == "--left"   ? &texts.left
                          : a == "--right"  ? &texts.right
                          : a == "--scheme" ? &scheme_name
                          : a == "--name"   ? &name
                                            : nullptr;
    if (!target) return UsageError("picture make-clock: unknown argument \"" + a + "\"");
    if (i + 1 >= args.size()) return UsageError("picture make-clock: " + a + " needs a value");
    *target = args[++i];
  }
  if (scheme_name == "list") {
    for (const demo::ClockScheme& s : demo::ClockSchemes()) {
      std::cout << s.name << std::string(10 - std::string(s.name).size(), ' ') << s.description
                << "\n";
    }
    return 0;
  }
  const demo::ClockScheme* scheme = demo::FindClockScheme(scheme_name);
  if (!scheme) {
    return UsageError("picture make-clock: there is no colour scheme \"" + scheme_name +
                      "\" (--scheme list names them)");
  }
  const struct {
    const char* option;
    const std::string& text;
    size_t max;
  } checks[] = {{"--title", texts.title, demo::kClockTitleMax},
                {"--left", texts.left, demo::kClockCaptionMax},
                {"--right", texts.right, demo::kClockCaptionMax}};
  for (const auto& c : checks) {
    if (const std::optional<std::string> problem = demo::ClockTextProblem(c.text, c.max)) {
      return UsageError(std::string("picture make-clock: ") + c.option + " \"" + c.text + "\" " +
                        *problem);
    }
  }
  if (name.empty() || name.size() > kPictureNameKeyMax || name.find('/') != std::string::npos) {
    return UsageError("picture make-clock: --name needs a picture name of 1 to 13 characters "
                      "without \"/\"");
  }

  std::vector<uint8_t> file;
  std::string error;
  if (!pcx::EncodePcx16(demo::ClockPicture(texts, *scheme), file, &error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  EngineScope engine;
  if (!engine.ok()) return 1;
  int result = 0;
  bool exists = false;
  if (OpenPictureStoreNamed(store_name, true)) {
    int32_t ref = 0;
    FindPictureRecord(1, ChunkKey(name, 0), ref);
    exists = ref > 0;
    ClosePictureStore();
  }
  bool created = false;
  if (exists && !replace) {
    std::cerr << "zimtool: picture \"" << name << "\" is already in " << store_name
              << "; give --replace to draw over it (keep the old one first with: zimtool "
                 "picture export "
              << name << " old.pcx)\n";
    result = 1;
  } else if (!ReplacePicture(store_name, name, file, &created, &error)) {
    std::cerr << "zimtool: " << error << "\n";
    result = 1;
  } else {
    if (created) std::cout << "created the empty picture store " << store_name << "\n";
    std::cout << "made \"" << name << "\": scheme " << scheme->name << ", title \""
              << texts.title << "\", dials \"" << texts.left << "\" and \"" << texts.right
              << "\"\n";
  }
  return result;
}

}  // namespace zimtool
