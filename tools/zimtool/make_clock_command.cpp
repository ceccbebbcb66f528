// picture make-clock [--title TEXT] [--left TEXT] [--right TEXT] [--scheme NAME|list]
//
// Draws the clock's background picture as the bundled one is drawn, with the operator's title
// (a call sign, say) and dial names (LOCAL, UTC) in one of the colour schemes, and stores it as
// "UHR", replacing the one there in one transaction.
#include "tools/zimtool/make_clock_command.h"

#include <iostream>
#include <vector>

#include "display/picture_store.h"
#include "store/status.h"
#include "tools/demo/demo_pictures.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"
#include "tools/zimtool/engine_scope.h"

namespace zimtool {

namespace {

// The caller picks the stream: standard output when the list was asked for, standard error when it
// follows an unknown name. Entry 0 is marked as the default because MakeClockPicture starts from
// that same entry; the two must change together.
void ListSchemes(std::ostream& out) {
  size_t count = 0;
  const demo::ClockScheme* schemes = demo::ClockSchemes(count);
  for (size_t i = 0; i < count; ++i) {
    out << "  " << schemes[i].name << (i == 0 ? " (default)" : "") << ": " << schemes[i].description
        << "\n";
  }
}

}  // namespace

// Arguments, scheme and texts are checked and the picture is encoded before the engine starts, so
// a failure in any of these leaves the store untouched. Returns 0 on success or after a list, 2
// for an unknown scheme, 3 when the store is in use and 1 for other failures past the argument
// checks.
int MakeClockPicture(const std::string& store_name, const Args& args) {
  demo::ClockTexts texts;
  std::string scheme_name;
  {
    size_t count = 0;
    scheme_name = demo::ClockSchemes(count)[0].name;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // One pointer serves all four options, so a repeated option overwrites its earlier value and
    // the last one wins.
    std::string* target = a == "--title"    ? &texts.title
                          : a == "--left"   ? &texts.left
                          : a == "--right"  ? &texts.right
                          : a == "--scheme" ? &scheme_name
                                            : nullptr;
    if (!target) return UsageError("picture make-clock: unknown argument \"" + a + "\"");
    // The next word is taken as the value whatever it looks like: "--title --left" sets the title
    // to "--left".
    if (i + 1 >= args.size()) return UsageError(a + " needs a value");
    *target = args[++i];
  }
  // Tested before the lookup, since "list" is a request and not a scheme; the texts are not
  // checked in this case.
  if (scheme_name == "list") {
    std::cout << "colour schemes of picture make-clock:\n";
    ListSchemes(std::cout);
    return 0;
  }
  const demo::ClockScheme* scheme = demo::FindClockScheme(scheme_name);
  if (!scheme) {
    std::cerr << "zimtool: there is no colour scheme \"" << scheme_name << "\"; the schemes are:\n";
    ListSchemes(std::cerr);
    return 2;
  }
  struct Named {
    const char* option;
    const std::string& text;
  };
  // Texts left at their defaults pass through the same checks. A length of 40 is accepted, 41
  // refused.
  for (const Named& n : {Named{"--title", texts.title}, Named{"--left", texts.left},
                         Named{"--right", texts.right}}) {
    constexpr size_t kLongest = 40;  // scaled to fit, but beyond this nobody can read it
    if (n.text.size() > kLongest) {
      return UsageError(std::string(n.option) + " has " + std::to_string(n.text.size()) +
                        " characters; at most " + std::to_string(kLongest) + " fit");
    }
    const std::string missing = demo::MissingGlyphs(n.text);
    if (!missing.empty()) {
      return UsageError(std::string(n.option) + " \"" + n.text + "\": the picture's font has " +
                        "no \"" + missing + "\" (it draws A-Z, 0-9, the blank and - : . / +)");
    }
  }

  const pc::Result<std::vector<uint8_t>> encoded =
      pcx::EncodePcx16(demo::ClockPicture(texts, *scheme));
  if (!encoded.ok()) {
    std::cerr << "zimtool: " << encoded.status().message() << "\n";
    return 1;
  }
  const std::vector<uint8_t>& file = *encoded;
  bool created = false;
  pc::Status stored;
  {
    // The block ends the engine's scope before any result is reported; the status and the created
    // flag are declared outside it to outlive it.
    EngineScope engine;
    if (!engine.ok()) return 1;
    stored = ReplacePicture(store_name, "UHR", file, &created);
  }
  if (!stored.ok()) {
    std::cerr << "zimtool: " << stored.message() << "\n";
    return store::IsInUse(stored.code()) ? 3 : 1;
  }
  if (created) std::cout << "created the empty picture store " << store_name << "\n";
  std::cout << "stored the clock picture \"UHR\" (" << scheme->name << "): \"" << texts.title
            << "\", \"" << texts.left << "\", \"" << texts.right << "\"\n";
  return 0;
}

}  // namespace zimtool
