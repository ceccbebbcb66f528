#pragma once
// The zone file "ZIMTIME.DAT": text lines that give each zone an offset (A= shifts the PC clock
// to zone A, B= shifts zone A to zone B, in hours or in hours and minutes) or a name of the
// host's time-zone data (ZONE-A=Europe/Berlin). Reading it never fails: what the rules cannot
// use reads as 0, and the readings with warnings say so line by line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The offsets of the file: hours (the low 16 bits of the number, as the file always gave them)
// and the minutes after them, with the same sign ("A=-3:30" is -3 h and -30 min).
struct ZoneOffsets {
  int16_t a = 0;
  int16_t b = 0;
  int16_t a_minutes = 0;
  int16_t b_minutes = 0;
};
int32_t OffsetSecondsA(const ZoneOffsets& offsets);
int32_t OffsetSecondsB(const ZoneOffsets& offsets);

// The zones the file names (ZONE-A=NAME, ZONE-B=NAME); empty: none.
struct ZoneNames {
  std::string a;
  std::string b;
};

// Parses the bytes of a zone offsets file. Any content is accepted: lines end at CR, LF or
// CR LF, only the first 80 characters of a line count, Ctrl-Z ends the file. A line that opens
// with ZONE-A= or ZONE-B= (blanks aside) names a zone and gives no offset.
ZoneOffsets ReadZoneOffsets(std::string_view file_bytes);

// Reads "ZIMTIME.DAT" from the current directory; a missing or unreadable file gives both
// offsets 0. Streams the file, so a huge file costs no memory. Only a regular file is read, and
// opening it never waits (a FIFO under the name is refused at once).
ZoneOffsets ReadZoneOffsetsFile(const char* path = "ZIMTIME.DAT");

// The same readings, with one warning line for every line that the rules skip or read other
// than it looks ("ZIMTIME.DAT line 2: \"a=2\" is skipped: only a capital A= is read; zone A
// uses 0 h"), naming the offsets finally used, and one for a file that is missing or cannot be
// read. The lines are data; the program decides where they go.
struct ZoneOffsetsReading {
  ZoneOffsets offsets;
  ZoneNames names;
  std::vector<std::string> warnings;
};
ZoneOffsetsReading ReadZoneOffsetsWithWarnings(std::string_view file_bytes,
                                               std::string_view file_name = "ZIMTIME.DAT");
ZoneOffsetsReading ReadZoneOffsetsFileWithWarnings(const char* path = "ZIMTIME.DAT");

// The integer rule of the file: optional sign, decimal digits or "$" and hex digits, 32 bits;
// anything else (empty text, other characters, beyond 32 bits) is 0.
int32_t ZoneIntegerValue(std::string_view text);

// An offset for messages: "+1 h", "-4 h", "0 h", "+5:30 h", "-3:30 h", "-0:30 h".
std::string OffsetText(int16_t hours, int16_t minutes);
