// Script lines, key names and keys from standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/frontend/key_names.h"
#include "platform/frontend/script.h"
#include "platform/frontend/sdl_keys.h"
#include "platform/frontend/terminal_keys.h"
#include "tests/status_matchers.h"

namespace {

using pc::DosKey;
using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;
using Kind = pc::ScriptAction::Kind;

TEST(KeyNames, NamesAndCharactersGiveDosCodes) {
  struct Case {
    const char* name;
    DosKey key;
  };
  // A key is a character with scan code 0, or character 0 with a scan code. Characters are given
  // in UTF-8 and come out in code page 437: the two bytes C3 A4 become 0x84.
  const Case cases[] = {
      {"a", {'a', 0}},         {"A", {'A', 0}},         {"1", {'1', 0}},
      {"#", {'#', 0}},         {"Enter", {13, 0}},      {"Esc", {27, 0}},
      {"Backspace", {8, 0}},   {"Tab", {9, 0}},         {"CtrlP", {16, 0}},
      {"CtrlBreak", {3, 0}},   {"Space", {' ', 0}},     {"F1", {0, 0x3B}},
      {"F10", {0, 0x44}},      {"F11", {0, 0x85}},      {"F12", {0, 0x86}},
      {"Up", {0, 0x48}},       {"Down", {0, 0x50}},     {"Left", {0, 0x4B}},
      {"Right", {0, 0x4D}},    {"Home", {0, 0x47}},     {"End", {0, 0x4F}},
      {"PgUp", {0, 0x49}},     {"PgDn", {0, 0x51}},     {"Ins", {0, 0x52}},
      {"Del", {0, 0x53}},      {"\xC3\xA4", {0x84, 0}}, {"\xC3\x9F", {0xE1, 0}},
      {"\xC3\x9C", {0x9A, 0}},
  };
  for (const Case& c : cases) {
    const auto key = pc::KeyFromName(c.name);
    // Fatal, because the next line reads the value and an empty optional has none.
    ASSERT_TRUE(key.has_value()) << c.name;
    EXPECT_EQ(*key, c.key) << c.name;
  }
  // Names must match in case, and a longer text that is no key name is refused. So are function
  // keys outside F1 to F12, control characters, a UTF-8 sequence cut short, and the euro sign,
  // which code page 437 lacks.
  for (const char* bad : {"", "enter", "ab", "F13", "F0", "\x01", "\xC3", "\xE2\x82\xAC"}) {
    EXPECT_FALSE(pc::KeyFromName(bad).has_value()) << bad;
  }
}

TEST(Script, GoodLinesBecomeActions) {
  struct Case {
    const char* line;
    Kind kind;
    uint64_t at_ms;
    std::vector<DosKey> keys;
    std::string path;
  };
  // Times are seconds, rounded to the nearest millisecond: 0.0004 gives 0 and 0.0005 gives 1.
  // Spaces around a key name are dropped, but a second space after "key" with nothing behind it is
  // the space key, and "text" keeps its trailing space. A carriage return at the end and a byte
  // order mark at the start are ignored. One text line is one action with several keys.
  const Case cases[] = {
      {"0 key x", Kind::Keys, 0, {{'x', 0}}, ""},
      {"1.5 key Enter", Kind::Keys, 1500, {{13, 0}}, ""},
      {"  2   key   F1  ", Kind::Keys, 2000, {{0, 0x3B}}, ""},
      {"0.0004 key a", Kind::Keys, 0, {{'a', 0}}, ""},
      {"0.0005 key a", Kind::Keys, 1, {{'a', 0}}, ""},
      {"3. key a", Kind::Keys, 3000, {{'a', 0}}, ""},
      {".25 key a", Kind::Keys, 250, {{'a', 0}}, ""},
      {"1 key  ", Kind::Keys, 1000, {{' ', 0}}, ""},
      {"1 text DL1ABC",
       Kind::Keys,
       1000,
       {{'D', 0}, {'L', 0}, {'1', 0}, {'A', 0}, {'B', 0}, {'C', 0}},
       ""},
      {"1 text a b ", Kind::Keys, 1000, {{'a', 0}, {' ', 0}, {'b', 0}, {' ', 0}}, ""},
      {"1 text \xC3\xB6\xC3\x9F", Kind::Keys, 1000, {{0x94, 0}, {0xE1, 0}}, ""},
      {"4 snapshot out/clock.png", Kind::Snapshot, 4000, {}, "out/clock.png"},
      {"5 close", Kind::Close, 5000, {}, ""},
      {"5 key a\r", Kind::Keys, 5000, {{'a', 0}}, ""},
      {"\xEF\xBB\xBF"
       "6 key b",
       Kind::Keys,
       6000,
       {{'b', 0}},
       ""},
  };
  for (const Case& c : cases) {
    const auto parsed = pc::ParseScript(c.line, "s.txt");
    ASSERT_THAT(parsed, IsOk()) << c.line;
    const std::vector<pc::ScriptAction>& actions = *parsed;
    // Each line must give exactly one action, and the checks below index it.
    ASSERT_EQ(actions.size(), 1u) << c.line;
    EXPECT_EQ(actions[0].kind, c.kind) << c.line;
    EXPECT_EQ(actions[0].at_ms, c.at_ms) << c.line;
    EXPECT_EQ(actions[0].keys, c.keys) << c.line;
    EXPECT_EQ(actions[0].path, c.path) << c.line;
  }
}

TEST(Script, BadLinesNameFileLineAndProblem) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"x key a", "s.txt, line 1: bad time \"x\""},
      {"-1 key a", "s.txt, line 1: bad time \"-1\""},
      {"1e3 key a", "bad time \"1e3\""},
      {"1.2.3 key a", "bad time"},
      {"999999999999 key a", "bad time"},
      {"# ok\n\n1 key a\n2 jump", "s.txt, line 4: unknown action \"jump\""},
      {"1", "line 1: missing action"},
      {"1 key", "line 1: key needs a key name"},
      {"1 key enter", "unknown key \"enter\""},
      {"1 key ab", "unknown key \"ab\""},
      {"1 text", "text needs the characters"},
      {"1 text \xE2\x82\xAC", "cannot type"},
      {"1 text \xFF", "not valid UTF-8"},
      {"1 snapshot", "snapshot needs a file name"},
      {"1 close now", "close takes no argument"},
      {std::string("1 key a\n2 key \0", 15), "line 2: contains a NUL"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(pc::ParseScript(c.text, "s.txt"), FailsWith(HasSubstr(c.message))) << c.text;
  }
}

TEST(Script, ActionsRunInTimeOrderStableForEqualTimes) {
  // The lines are out of order on purpose. Both b and c are due at 2 s and must stay in the order
  // written.
  const char* text =
      "# comment\r\n"
      "2 key b\n"
      "1 key a\n"
      "2 key c\n"
      "\t# indented comment\n"
      "0.5 snapshot s.png\n";
  const auto parsed = pc::ParseScript(text, "s.txt");
  ASSERT_THAT(parsed, IsOk());
  const std::vector<pc::ScriptAction>& actions = *parsed;
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0].kind, Kind::Snapshot);
  EXPECT_EQ(actions[1].keys[0].ch, 'a');
  EXPECT_EQ(actions[2].keys[0].ch, 'b');
  EXPECT_EQ(actions[3].keys[0].ch, 'c');
  // An action keeps the number of its line in the file, whatever its place after sorting.
  EXPECT_EQ(actions[3].line, 4);
}

TEST(Script, MissingFileIsNamed) {
  EXPECT_THAT(pc::LoadScript("/nonexistent/script.txt"),
              FailsWith(HasSubstr("/nonexistent/script.txt")));
}

// Feeds the bytes to a new decoder and returns the keys. Without the flush, an unfinished sequence
// stays inside the decoder and gives no key.
std::vector<DosKey> Decode(bool terminal, const std::string& bytes, bool flush = true) {
  pc::TerminalKeyDecoder decoder(terminal);
  std::vector<DosKey> keys;
  // One byte at a time: sequences split over reads must come out the same.
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    decoder.Feed(&b, 1, keys);
  }
  if (flush) decoder.Flush(keys);
  return keys;
}

TEST(TerminalKeys, BytesBecomeDosKeys) {
  struct Case {
    bool terminal;
    std::string bytes;
    std::vector<DosKey> keys;
  };
  // A pipe's bytes are taken as code page 437 already, so ESC starts no sequence there and 0x84
  // passes unchanged; only line ends are converted and NUL is dropped. From a terminal, a modifier
  // is ignored (1;5A is plain Up) and an unknown sequence such as ESC [ 99 ~ vanishes whole.
  // Characters without a DOS code and invalid bytes give no key.
  const Case cases[] = {
      // From a pipe: bytes as they are, line ends as Enter (CR LF once).
      {false, "ab\n", {{'a', 0}, {'b', 0}, {13, 0}}},
      {false, "a\r\nb\r", {{'a', 0}, {13, 0}, {'b', 0}, {13, 0}}},
      {false, "\n\n", {{13, 0}, {13, 0}}},
      {false, "\x1B[A\x84", {{27, 0}, {'[', 0}, {'A', 0}, {0x84, 0}}},
      {false, std::string("\0x", 2), {{'x', 0}}},
      // From a terminal: escape sequences, DEL as Backspace, UTF-8 to CP437.
      {true, "\x1B[A\x1B[B\x1B[C\x1B[D", {{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}}},
      {true, "\x1BOP\x1B[15~\x1B[24~\x1B[[A", {{0, 0x3B}, {0, 0x3F}, {0, 0x86}, {0, 0x3B}}},
      {true,
       "\x1B[1;5A\x1B[3~\x1B[5~\x1B[H\x1B[4~",
       {{0, 0x48}, {0, 0x53}, {0, 0x49}, {0, 0x47}, {0, 0x4F}}},
      {true, "\x1B", {{27, 0}}},
      {true, "\x1Bx", {{27, 0}, {'x', 0}}},
      {true, "\x1B[99~z", {{'z', 0}}},
      {true, "\x7F\r\x10\x03", {{8, 0}, {13, 0}, {16, 0}, {3, 0}}},
      {true, "\xC3\xA4\xC3\x9C\xE2\x82\xAC!", {{0x84, 0}, {0x9A, 0}, {'!', 0}}},
      {true, "\xFFq", {{'q', 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.terminal, c.bytes), c.keys) << c.bytes;
}

TEST(TerminalKeys, IncompleteSequenceWaitsForMoreBytesButNotForever) {
  EXPECT_TRUE(Decode(true, "\x1B[", false).empty());
  EXPECT_TRUE(Decode(true, "\xC3", false).empty());
  // Flushing turns the unfinished sequence into a single Esc; the bracket is not passed on as a
  // key.
  EXPECT_EQ(Decode(true, "\x1B[", true), (std::vector<DosKey>{{27, 0}}));
  // A sequence that never ends (parameter bytes without a final byte) is given up.
  pc::TerminalKeyDecoder decoder(true);
  std::vector<DosKey> keys;
  // The decoder has to limit the length it will hold, or these digits would keep it waiting.
  const std::string flood = "\x1B[" + std::string(1000, '1');
  for (char c : flood) {
    const auto b = static_cast<uint8_t>(c);
    decoder.Feed(&b, 1, keys);
  }
  // A letter would end a sequence still being read and be swallowed with it. That 'a' comes out as
  // a key shows that the decoder had given up. What the flood itself turned into is left open, so
  // only the last key is compared.
  const uint8_t a = 'a';
  decoder.Feed(&a, 1, keys);
  EXPECT_FALSE(decoder.Pending());
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), (DosKey{'a', 0}));
}

TEST(SdlKeys, WindowKeysGiveDosCodes) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    std::optional<DosKey> key;
  };
  // NumLock decides about the keypad: 8 is Up without it and a digit with it. Left Ctrl together
  // with right Alt is AltGr and must not count as Ctrl. An empty result means that this key press
  // gives no DOS key; a key returned here for a character that also arrives as text would be typed
  // twice.
  const Case cases[] = {
      {SDLK_RETURN, KMOD_NONE, DosKey{13, 0}},
      {SDLK_KP_ENTER, KMOD_NUM, DosKey{13, 0}},
      {SDLK_ESCAPE, KMOD_NONE, DosKey{27, 0}},
      {SDLK_BACKSPACE, KMOD_NONE, DosKey{8, 0}},
      {SDLK_TAB, KMOD_NONE, DosKey{9, 0}},
      {SDLK_p, KMOD_LCTRL, DosKey{16, 0}},
      {SDLK_c, KMOD_RCTRL, DosKey{3, 0}},
      {SDLK_PAUSE, KMOD_LCTRL, DosKey{3, 0}},
      {SDLK_F1, KMOD_NONE, DosKey{0, 0x3B}},
      {SDLK_F12, KMOD_LSHIFT, DosKey{0, 0x86}},
      {SDLK_UP, KMOD_NONE, DosKey{0, 0x48}},
      {SDLK_DELETE, KMOD_NONE, DosKey{0, 0x53}},
      {SDLK_KP_8, KMOD_NONE, DosKey{0, 0x48}},
      {SDLK_KP_PERIOD, KMOD_NONE, DosKey{0, 0x53}},
      // Characters come as text input: the letter itself, keypad digits with NumLock, AltGr.
      {SDLK_p, KMOD_NONE, std::nullopt},
      {SDLK_KP_8, KMOD_NUM, std::nullopt},
      {SDLK_q, static_cast<uint16_t>(KMOD_LCTRL | KMOD_RALT), std::nullopt},
      {SDLK_LSHIFT, KMOD_NONE, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::DosKeyForSdlKey(c.sym, c.mod), c.key)
        << SDL_GetKeyName(c.sym) << " mod " << c.mod;
  }
}

}  // namespace
