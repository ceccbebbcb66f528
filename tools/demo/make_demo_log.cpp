// Writes the demo station's log as an ADIF file (the .adi form logging programs write), for
// `zimtool station import-adif` to make the demo log file ZIMLOG from it at build time. The own
// station is DL0ZIM in JO31LL; the contacts are on eight bands and six continents, so that both
// map modes have something to show: every prefix map finds contacts, and the locator field map
// marks squares on 80 m, 40 m, 20 m, 15 m, 10 m, 6 m, 2 m and 70 cm.
//
//   zim_make_demo_log FILE
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// One row of the table, held as ready ADIF text: the strings go into the file unchanged, and an
// empty one leaves its field out of the record. Only `qsl` is translated, to Y or N.
struct DemoContact {
  const char* call;
  const char* grid;
  const char* date;  // YYYYMMDD
  const char* time;  // HHMM
  // Kept as text rather than a number, so "3.650" is written with its last zero.
  const char* freq;  // MHz
  // Also picks the signal reports in main, by exact comparison with "CW" and "FT8".
  const char* mode;
  const char* name;  // UTF-8
  const char* state;
  const char* comment;
  bool qsl;
};

// Rows stand in ascending order of date and time, and the records are written in that order. The
// columns are filled by position and all but the last are strings, so two swapped values would
// still compile.
constexpr DemoContact kContacts[] = {
    {"DL1ABC", "JO62QM", "20240106", "0815", "3.650", "SSB", "Jürgen", "BE", "Sunday round", true},
    {"ON4XYZ", "JO20SU", "20240106", "0832", "3.540", "CW", "Luc", "", "", false},
    {"PA3DEF", "JO22NC", "20240106", "0901", "7.055", "SSB", "Henk", "", "", true},
    {"G4ABC", "IO91WM", "20240107", "1012", "7.021", "CW", "Peter", "", "", true},
    {"F5GHI", "JN18EU", "20240107", "1044", "7.080", "SSB", "Jean", "", "", false},
    {"OE3JKL", "JN88EF", "20240113", "1450", "7.012", "CW", "Franz", "", "", true},
    {"HB9MNO", "JN47PJ", "20240113", "1510", "3.700", "SSB", "René", "", "", false},
    {"SP5PQR", "KO02MF", "20240120", "1130", "14.025", "CW", "Marek", "", "", true},
    {"OH2STU", "KP20LE", "20240120", "1155", "14.210", "SSB", "Jari", "", "", false},
    {"EA4VWX", "IN80DJ", "20240120", "1240", "21.250", "SSB", "José", "", "", true},
    {"I2YZA", "JN45NL", "20240121", "0930", "28.480", "SSB", "Marco", "", "", false},
    {"W1AW", "FN31PR", "20240127", "1605", "14.047", "CW", "ARRL HQ", "CT", "", true},
    {"K5BCD", "EM12KX", "20240127", "1722", "14.250", "SSB", "Bob", "TX", "", false},
    {"VE3EFG", "FN03GP", "20240127", "1745", "21.030", "CW", "Doug", "ON", "", true},
    {"N6HIJ", "CM87UX", "20240128", "1810", "28.410", "SSB", "Lisa", "CA", "", false},
    {"KH6KLM", "BL11AJ", "20240203", "0705", "14.230", "SSB", "Kimo", "HI", "long path", true},
    {"PY2NOP", "GG66QL", "20240203", "2130", "21.270", "SSB", "Paulo", "SP", "", false},
    {"LU1QRS", "GF05TJ", "20240203", "2155", "28.500", "SSB", "Carlos", "", "", true},
    {"CE3TUV", "FF46OP", "20240204", "2230", "14.195", "SSB", "Juan", "", "", false},
    {"JA1WXY", "PM95TQ", "20240210", "0720", "14.022", "CW", "Hiroshi", "", "", true},
    {"VU2ZAB", "MK82SV", "20240210", "0810", "21.015", "CW", "Ravi", "", "", false},
    {"4X1CDE", "KM72JC", "20240210", "0905", "14.180", "SSB", "Avi", "", "", true},
    {"BV2FGH", "PL05QB", "20240211", "0630", "28.470", "SSB", "Chen", "", "", false},
    {"VK2IJK", "QF56OD", "20240217", "0705", "14.240", "SSB", "Bruce", "NSW", "short path", true},
    {"ZL2LMN", "RE78IR", "20240217", "0750", "21.300", "SSB", "Ian", "", "", false},
    {"ZS6OPQ", "KG44DE", "20240217", "1810", "21.025", "CW", "Johan", "", "", true},
    {"5H3RST", "KI93EG", "20240218", "1620", "14.020", "FT8", "", "", "", false},
    {"CN8UVW", "IM63NV", "20240218", "1705", "28.074", "FT8", "", "", "", false},
    {"DK2XYZ", "JO40HP", "20240302", "1900", "50.150", "SSB", "Klaus", "HE", "Es opening", false},
    {"EA7ABC", "IM76HS", "20240302", "1915", "50.313", "FT8", "", "", "Es opening", false},
    {"DL3DEF", "JO31NK", "20240303", "1930", "144.300", "SSB", "Dieter", "NW", "", true},
    {"PE1GHI", "JO22QI", "20240303", "1945", "144.050", "CW", "Wim", "", "", false},
    {"OK1PQR", "JO70FC", "20240303", "1955", "144.174", "FT8", "", "", "tropo", false},
    {"G8STU", "JO02DS", "20240303", "2000", "144.300", "SSB", "Ann", "", "tropo", true},
    {"DB5JKL", "JO42CJ", "20240303", "2005", "432.200", "SSB", "Ute", "NI", "", true},
    {"ON7MNO", "JO10UX", "20240303", "2020", "432.210", "SSB", "Bart", "", "", false},
};

// One field: "<NAME:BYTES>DATA", the length counted in bytes (UTF-8 names included).
std::string Field(const char* name, const std::string& data) {
  // With no name, state or comment, as for 5H3RST, the record goes straight from GRIDSQUARE to
  // QSL_RCVD.
  if (data.empty()) return "";
  // "Jürgen" has six letters but seven bytes in UTF-8, giving "<NAME:7>Jürgen ". The closing space
  // is not counted: it only separates this field from the next.
  return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + data + " ";
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means a wrong call, 1 a file that could not be written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: zim_make_demo_log FILE\n");
    return 2;
  }
  // An ADIF file that starts with "<" has no header, so plain text must come first here. <EOH>
  // ends the header; the fields after it belong to contacts.
  std::string adif = "Demo log of DL0ZIM, written by zim_make_demo_log\r\n" +
                     Field("ADIF_VER", "3.1.4") + Field("PROGRAMID", "zimclock demo") +
                     Field("STATION_CALLSIGN", "DL0ZIM") + Field("MY_GRIDSQUARE", "JO31LL") +
                     "<EOH>\r\n";
  for (const DemoContact& c : kContacts) {
    const bool cw = std::string(c.mode) == "CW";
    const bool digital = std::string(c.mode) == "FT8";
    // A mode other than CW or FT8, here SSB, gets the two-digit reports 59 and 57.
    const std::string sent = cw ? "599" : digital ? "-08" : "59";
    const std::string received = cw ? "579" : digital ? "-12" : "57";
    // <EOR> closes each contact; without it the next contact's fields would run into the same
    // record.
    adif += Field("CALL", c.call) + Field("QSO_DATE", c.date) + Field("TIME_ON", c.time) +
            Field("FREQ", c.freq) + Field("MODE", c.mode) + Field("RST_SENT", sent) +
            Field("RST_RCVD", received) + Field("GRIDSQUARE", c.grid) + Field("NAME", c.name) +
            Field("STATE", c.state) + Field("COMMENT", c.comment) +
            Field("QSL_RCVD", c.qsl ? "Y" : "N") + "<EOR>\r\n";
  }
  // Binary mode keeps each "\r\n" as written where text mode would expand the "\n" again. An
  // existing file is replaced.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << adif;
  // Closing flushes what is still buffered, so the test must come after it to catch a late write
  // error. A failed open shows up there too, since the stream stays in its failed state through
  // the write.
  out.close();
  if (!out) {
    std::fprintf(stderr, "zim_make_demo_log: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
