// The Morse sender: a table of element lengths per character, played through the speaker.
#include "maps/morse.h"

#include <iterator>

#include "platform/console.h"

namespace morse {

namespace {

constexpr uint8_t kFirstCode = 31;
constexpr uint8_t kLastCode = 90;
constexpr uint32_t kCharacterGapMs = 150;  // after the 50 ms of the last element: 200 ms in all

// Elements written as '.' and '-'; an empty entry has no elements and sends only the gap.
// clang-format off
constexpr const char* kCodes[] = {
    "",        // 31
    "",        // 32 blank
    "--..--",  // 33 !
    "", "", "", "", "", "", "", "",  // 34..41: " # $ % & ' ( )
    "...-.-",  // 42 *
    ".-.-.",   // 43 +
    ".-.-.-",  // 44 ,
    "-...-",   // 45 -
    "......",  // 46 .
    "-..-.",   // 47 /
    "-----", ".----", "..---", "...--", "....-",  // 48..52: 0..4
    ".....", "-....", "--...", "---..", "----.",  // 53..57: 5..9
    "---...",  // 58 :
    "-.-.-.",  // 59 ;
    "",        // 60 <
    "-....-",  // 61 =
    "", "", "",  // 62..64: > ? @
    ".-", "-...", "-.-.", "-..", ".", "..-.", "--.", "....", "..", ".---",  // A..J
    "-.-", ".-..", "--", "-.", "---", ".--.", "--.-", ".-.", "...", "-",    // K..T
    "..-", "...-", ".--", "-..-", "-.--", "--..",                          // U..Z
};
// clang-format on
static_assert(std::size(kCodes) == kLastCode - kFirstCode + 1, "one entry per code 31..90");

}  // namespace

std::array<uint8_t, kMaxElements> Elements(uint8_t c) {
  std::array<uint8_t, kMaxElements> elements{};
  if (c < kFirstCode || c > kLastCode) return elements;
  const char* code = kCodes[c - kFirstCode];
  for (int i = 0; i < kMaxElements && code[i] != '\0'; ++i) {
    elements[static_cast<size_t>(i)] = code[i] == '-' ? 3 : 1;
  }
  return elements;
}

}  // namespace morse

void SendMorse(const std::string& text) {
  StopTone();
  const size_t count = text.size() < morse::kMaxChars ? text.size() : morse::kMaxChars;
  for (size_t i = 0; i < count; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // Lower-case letters sound as their capitals; the table has capitals only.
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    for (uint8_t element : morse::Elements(c)) {
      if (element == 0) break;
      StartTone(morse::kToneHz);
      WaitMs(element * morse::kDotMs);
      StopTone();
      WaitMs(morse::kDotMs);
    }
    WaitMs(morse::kCharacterGapMs);
  }
  StopTone();
}
