#pragma once
// Morse code on the PC speaker: 800 Hz, 50 ms dot, 150 ms dash, 50 ms after every element and
// 150 ms more after every character.
#include <array>
#include <cstdint>
#include <string>

// Sends at most the first 80 characters of `text` and returns when the last one is sent.
void SendMorse(const std::string& text);

namespace morse {

constexpr uint32_t kToneHz = 800;
constexpr uint32_t kDotMs = 50;
constexpr size_t kMaxChars = 80;
constexpr int kMaxElements = 6;

// The elements of one character in sending order: 1 dot, 3 dash, 0 ends the character. Characters
// outside the table (below 31, above 90) have none.
std::array<uint8_t, kMaxElements> Elements(uint8_t c);

}  // namespace morse
