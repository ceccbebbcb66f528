/*
 * Measures what SendMorse does to the emulated speaker: Play resets the console and the virtual
 * clock, lets Observe listen while the text is sent, and joins the timed segments into one string
 * to compare. Observe keeps its running state in file-level variables, so Play sets the segment
 * list, start time and on-state back before each text. The code table is checked separately,
 * without sound.
 */
#include "maps/morse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/machine_clock.h"

namespace {

// What the speaker did: alternating silences and tones, in ms, starting with a silence. A
// sequence "T50 S200" means a 50 ms tone followed by 200 ms of silence.
std::vector<std::string> g_segments;
uint64_t g_since = 0;
bool g_on = false;
uint16_t g_divisor = 0;

// A segment is written when it ends, that is at the next change; repeated reports of the same
// state are ignored.
void Observe(pc::SpeakerState state) {
  if (state.on == g_on) return;
  const uint64_t now = pc::MachineMs();
  // A change in the same millisecond adds nothing, so a text that starts with a tone at once has
  // no leading S0.
  if (now > g_since) g_segments.push_back((g_on ? "T" : "S") + std::to_string(now - g_since));
  g_since = now;
  g_on = state.on;
  if (state.on) g_divisor = state.divisor;
}

std::string Play(const std::string& text) {
  pc::ResetConsoleForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
  g_segments.clear();
  g_since = pc::MachineMs();
  g_on = false;
  pc::SetSpeakerObserver(Observe);
  SendMorse(text);
  // The made-up tone below carries divisor 0 and would overwrite the real one, so that is kept and
  // put back.
  const uint16_t divisor = g_divisor;
  Observe(pc::SpeakerState{true, 0});  // closes the trailing silence
  g_divisor = divisor;
  pc::SetSpeakerObserver(nullptr);
  EXPECT_FALSE(pc::CurrentSpeaker().on) << text;
  std::string joined;
  for (const std::string& s : g_segments) joined += (joined.empty() ? "" : " ") + s;
  return joined;
}

// A dot lasts 50 ms and a dash 150, each followed by 50 of silence, and a character ends with 150
// more: E gives 50 + 150 = S200, while a character without a code gives S150 alone.
TEST(SendMorse, Timings) {
  struct Case {
    std::string text;
    std::string speaker;
  };
  const Case cases[] = {
      {"E", "T50 S200"},
      {"R", "T50 S50 T150 S50 T50 S200"},
      {"?", "S150"},
      {"", ""},
      {" ", "S150"},
      {"e", "T50 S200"},  // lower case sounds as the capital
      {"\x01", "S150"},   // outside the table: only the gap
      {".", "T50 S50 T50 S50 T50 S50 T50 S50 T50 S50 T50 S200"},
      {"0", "T150 S50 T150 S50 T150 S50 T150 S50 T150 S200"},
      // Last element of Q, then 200 + 150 ms, then the first of D.
      {"Q D", "T150 S50 T150 S50 T50 S50 T150 S350 T150 S50 T50 S50 T50 S200"},
  };
  for (const Case& c : cases) EXPECT_EQ(Play(c.text), c.speaker) << "\"" << c.text << "\"";
  Play("T");
  // Integer division: 1193180 / 800 gives 1491, the timer count for an 800 Hz tone.
  EXPECT_EQ(g_divisor, 1193180 / 800);
}

TEST(SendMorse, OnlyTheFirst80CharactersAreSent) {
  const std::string speaker = Play(std::string(81, 'E'));
  size_t tones = 0;
  for (size_t at = speaker.find('T'); at != std::string::npos; at = speaker.find('T', at + 1))
    ++tones;
  EXPECT_EQ(tones, 80u);
}

// The table against the International Morse code for letters and digits, and the other
// characters it carries.
TEST(MorseTable, Codes) {
  const auto code = [](char c) {
    std::string s;
    for (uint8_t e : morse::Elements(static_cast<uint8_t>(c))) {
      if (e == 0) break;
      s += e == 3 ? '-' : '.';
    }
    return s;
  };
  const std::pair<char, const char*> table[] = {
      {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
      {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
      {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
      {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
      {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
      {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
      {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
      {'9', "----."},  {'!', "--..--"}, {'*', "...-.-"}, {'+', ".-.-."},  {',', ".-.-.-"},
      {'-', "-...-"},  {'.', "......"}, {'/', "-..-."},  {':', "---..."}, {';', "-.-.-."},
      {'=', "-....-"}, {'?', ""},       {' ', ""},       {'"', ""},       {'@', ""},
      {'<', ""},       {'>', ""},       {'(', ""},       {'[', ""},       {'a', ""},
  };
  // The entry for 'a' is empty although SendMorse sounds lower case, so the change to capitals has
  // to happen outside the table.
  for (auto [c, expected] : table) EXPECT_EQ(code(c), expected) << "'" << c << "'";
  for (int c = 31; c <= 90; ++c) {
    bool ended = false;
    for (uint8_t e : morse::Elements(static_cast<uint8_t>(c))) {
      EXPECT_TRUE(e == 0 || e == 1 || e == 3) << c;
      if (e == 0) ended = true;
      EXPECT_TRUE(!ended || e == 0) << "an element after the end in " << c;
    }
  }
}

}  // namespace
