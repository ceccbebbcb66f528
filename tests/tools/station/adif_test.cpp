// The ADIF reader and the contact it gives: every rule of the .adi form and the refusals, as
// tables of small files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maps/log_keys.h"
#include "platform/dates.h"
#include "tests/status_matchers.h"
#include "tools/station/adif.h"
#include "tools/station/adif_contact.h"

namespace {

using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;

// What the reader handed on, one line per record: "N CALL" or "N error: WHY"; the header's
// fields as "header NAME=DATA ...".
std::vector<std::string> Read(const std::string& text, pc::Status* parsed = nullptr) {
  std::vector<std::string> lines;
  std::vector<station::AdifField> header;
  // The callback gets one record at a time, and whatever outlasts the call is copied into a string
  // here, since the record's error is no string of its own. A refused record gives its reason in
  // place of its call and keeps its number, so the lines also show that counting goes on after it.
  pc::Status status = station::ParseAdif(text, header, [&](const station::AdifRecord& r) {
    std::string line = std::to_string(r.number) + " ";
    if (!r.error.empty()) {
      line += "error: " + std::string(r.error);
    } else {
      // Asked in small letters although the tables write CALL, Call and call: the lines come out
      // right only while FindField ignores case. A record that lacks the field still gives a line,
      // "(no call)", instead of vanishing from the result.
      const station::AdifField* call = station::FindField(r.fields, "call");
      line += call ? std::string(call->data) : "(no call)";
    }
    lines.push_back(line);
  });
  if (parsed) *parsed = std::move(status);
  // A header without fields adds no line. So the row with PROGRAMID:999, which expects "1 K1AB"
  // alone, also states that the damaged header handed on nothing.
  if (!header.empty()) {
    std::string h = "header";
    for (const auto& f : header) h += " " + std::string(f.name) + "=" + std::string(f.data);
    lines.insert(lines.begin(), h);
  }
  return lines;
}

using Lines = std::vector<std::string>;

// Each row is a whole file and the lines it must give. The length rules can be traced by counting:
// CALL:3 takes "DL1" and leaves "ABC" as text between fields, while CALL:20 takes "K1AB" (4),
// "<QSO_DATE:8>" (12) and "2024" (4), so the date field is gone and "0101" is left over as text.
TEST(AdifReader, RulesOfTheForm) {
  const struct {
    const char* what;
    std::string text;
    Lines lines;
  } cases[] = {
      {"no header", "<CALL:6>DL1ABC<EOR><call:5>G3ABC<eor>", {"1 DL1ABC", "2 G3ABC"}},
      {"header and free text",
       "Log of DL1ABC <ADIF_VER:5>3.1.4 <eoh>\n<CALL:4>K1AB<EOR>",
       {"header ADIF_VER=3.1.4", "1 K1AB"}},
      {"type indicators", "<FREQ:6:N>14.195 <Call:4:s>K1AB <EoR>", {"1 K1AB"}},
      {"lengths in bytes", "<NAME:7>J\xC3\xBCrgen<CALL:4>K1AB<EOR>", {"1 K1AB"}},
      {"a short length leaves text between fields", "<CALL:3>DL1ABC<EOR>", {"1 DL1"}},
      {"a < that is no field", "<COMMENT:3>a<b <x y> < <CALL:4>K1AB<EOR>", {"1 K1AB"}},
      {"CR, LF and CRLF", "<CALL:4>K1AB\r<EOR>\n<CALL:4>K2AB\r\n<EOR>\r\n", {"1 K1AB", "2 K2AB"}},
      {"Ctrl-Z at the end", "<CALL:4>K1AB<EOR>\r\n\x1A<CALL:4>K2AB<EOR>", {"1 K1AB"}},
      {"Ctrl-Z inside data is data", "<COMMENT:1>\x1A<CALL:4>K1AB<EOR>", {"1 K1AB"}},
      {"empty records are no records", "<EOR><EOR><CALL:4>K1AB<EOR>", {"1 K1AB"}},
      {"no <EOR> at the end",
       "<CALL:4>K1AB<EOR><CALL:4>K2AB",
       {"1 K1AB", "2 error: no <EOR> before the end of the file"}},
      {"length beyond the file",
       "<CALL:4>K1AB<EOR><CALL:4>K2AB<COMMENT:99999999999>x<EOR>",
       {"1 K1AB", "2 error: field COMMENT claims 99999999999 bytes, past the end of the file"}},
      {"a lying length swallows the next field",
       "<CALL:20>K1AB<QSO_DATE:8>20240101<EOR>",
       {"1 K1AB<QSO_DATE:8>2024"}},
      {"a huge field",
       "<COMMENT:3000000>" + std::string(3000000, 'x') + "<CALL:4>K1AB<EOR>",
       {"1 K1AB"}},
      {"a header with a damaged length", "<PROGRAMID:999>x<EOH><CALL:4>K1AB<EOR>", {"1 K1AB"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.lines) << c.what;

  // One field more than the limit of 1000 refuses the record, and the reader must still find its
  // <EOR>: the next record is read as number 2.
  std::string many;
  for (int i = 0; i < 1001; ++i) many += "<X:1>x";
  EXPECT_EQ(Read(many + "<EOR><CALL:4>K1AB<EOR>"),
            (Lines{"1 error: more than 1000 fields", "2 K1AB"}));
}

// The data of NAME as read, in hex where it is no plain ASCII.
std::string NameData(const std::string& text) {
  std::vector<station::AdifField> header;
  // The start value tells a record without NAME from one whose NAME is empty. With several records
  // the last NAME found would stay.
  std::string out = "(none)";
  const auto name = [&](const station::AdifRecord& r) {
    // The record's error is left unasked on purpose of the row "half a character at the end of the
    // file": that text has no <EOR>, yet its NAME must be there to compare.
    if (const auto* f = station::FindField(r.fields, "NAME")) out = std::string(f->data);
  };
  EXPECT_THAT(station::ParseAdif(text, header, name), IsOk());
  return out;
}

// A length that ends inside a UTF-8 character is stretched to the end of that character: NAME:4 on
// "Jos\xC3\xA9" covers "Jos\xC3" and takes the fifth byte too. One that ends between characters
// stays, even when short: NAME:5 on "J\xC3\xBCrgen" is J, two bytes of u-umlaut, r and g. Bytes
// that form no UTF-8 character, such as Latin-1 \xE9 before "<", or \xA9 without a lead byte,
// stretch nothing.
TEST(AdifReader, LengthsCountBytesAndEndOnlyBetweenUtf8Characters) {
  const struct {
    const char* what;
    std::string text;
    std::string name;
  } cases[] = {
      {"bytes, as UTF-8 loggers count", "<NAME:7>J\xC3\xBCrgen<EOR>", "J\xC3\xBCrgen"},
      {"a count of characters ends inside a letter", "<NAME:4>Jos\xC3\xA9 <EOR>", "Jos\xC3\xA9"},
      {"inside a three-byte character", "<NAME:2>A\xE2\x82\xAC<EOR>", "A\xE2\x82\xAC"},
      {"after its second byte", "<NAME:3>A\xE2\x82\xAC<EOR>", "A\xE2\x82\xAC"},
      {"inside a four-byte character", "<NAME:2>A\xF0\x9F\x93\xBB<EOR>", "A\xF0\x9F\x93\xBB"},
      {"a count of characters short of the end", "<NAME:5>J\xC3\xBCrgen<EOR>", "J\xC3\xBCrg"},
      {"Latin-1 stays byte for byte", "<NAME:4>Jos\xE9<EOR>", "Jos\xE9"},
      {"Latin-1 before a field", "<NAME:1>\xE9<CALL:4>K1AB<EOR>", "\xE9"},
      {"half a character at the end of the file", "<NAME:2>A\xC3", "A\xC3"},
      {"a lone continuation byte", "<NAME:2>A\xA9\xA9<EOR>", "A\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameData(c.text), c.name) << c.what;
}

// These fail as whole files, through the status, where a bad record only gives an error of its
// own. In the first row the explicit length of 20 (17 characters of text and three bytes) keeps
// the zero byte in the string; without it the text would end there. The last row is 257 MB of "<".
TEST(AdifReader, FilesThatAreNoLogAreRefused) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {std::string("<CALL:4>K1AB<EOR>\0\x01\x02", 20), "zero bytes"},
      {"just some text < with > brackets", "no field"},
      {"", "no field"},
      {std::string(257u << 20, '<'), "more than an ADIF log"},
  };
  for (const auto& c : cases) {
    pc::Status parsed;
    Read(c.text, &parsed);
    EXPECT_THAT(parsed, FailsWith(HasSubstr(c.error)));
  }
}

// One record's fields from "NAME=DATA|NAME=DATA".
struct Fields {
  explicit Fields(const std::string& record) {
    size_t start = 0;
    // A "|" at the end adds no empty part, and an empty record gives no fields at all.
    while (start < record.size()) {
      size_t end = record.find('|', start);
      if (end == std::string::npos) end = record.size();
      parts.push_back(record.substr(start, end - start));
      start = end + 1;
    }
    // The fields are views into the strings of parts, so they are made only once parts is
    // complete. Made in the first loop, they could dangle: a growing vector moves its strings, and
    // short strings carry their characters with them. For the same reason a copy of Fields would
    // still point into the one it was copied from.
    for (const auto& p : parts) {
      // The first "=" divides name and data, so data may contain more of them. Each part needs
      // one: without it eq is npos, eq + 1 wraps to 0, and name and data would both be the whole
      // part.
      const size_t eq = p.find('=');
      fields.push_back({std::string_view(p).substr(0, eq), {}, std::string_view(p).substr(eq + 1)});
    }
  }
  std::vector<std::string> parts;
  std::vector<station::AdifField> fields;
};

// A full contact except for the frequency, so that each row adds its own FREQ or BAND; alone it is
// the "no FREQ or BAND" refusal.
const std::string kBase = "CALL=dl1abc|QSO_DATE=20240131|TIME_ON=1234";

// Time is in seconds of the day: 1234 is 12 * 3600 + 34 * 60 = 45240, and 123456 adds 56 to give
// 45296. A band without a usable frequency stands for its lower edge, and FREQ=0 counts as none.
// The info text joins the mode as written with the reports sent/received, "-" for a missing one;
// the mode itself is in capitals, and SUBMODE goes before MODE.
TEST(AdifContact, FieldsBecomeTheContact) {
  const int32_t day = pc::DayNumberFromDate(2024, 1, 31);
  const struct {
    std::string record;
    double mhz;
    int32_t time;
    const char* info;
    char mark;
    const char* mode = "";
  } cases[] = {
      {kBase + "|FREQ=14.195", 14.195, 12 * 3600 + 34 * 60, "", ' '},
      {kBase + "|FREQ=14,195", 14.195, 45240, "", ' '},
      {kBase + "|BAND=70CM", 420, 45240, "", ' '},
      {kBase + "|BAND=160m", 1.7, 45240, "", ' '},
      {kBase + "|BAND=17m", 18.068, 45240, "", ' '},
      {kBase + "|FREQ=0|BAND=20m", 14.0, 45240, "", ' '},
      {"CALL=K1AB|QSO_DATE=20240131|TIME_ON=123456|FREQ=7.01", 7.01, 45296, "", ' '},
      {kBase + "|FREQ=7|MODE=SSB|RST_SENT=59|RST_RCVD=57", 7, 45240, "SSB 59/57", ' ', "SSB"},
      {kBase + "|FREQ=7|MODE=MFSK|SUBMODE=FT4|RST_RCVD=-12", 7, 45240, "FT4 -/-12", ' ', "FT4"},
      {kBase + "|FREQ=7|MODE=cw", 7, 45240, "cw", ' ', "CW"},
      {kBase + "|FREQ=7|QSL_RCVD=Y|LOTW_QSL_RCVD=Y", 7, 45240, "", 'Q'},
      {kBase + "|FREQ=7|QSL_RCVD=N|LOTW_QSL_RCVD=v", 7, 45240, "", 'L'},
      {kBase + "|FREQ=7|EQSL_QSL_RCVD=Y", 7, 45240, "", 'E'},
  };
  for (const auto& c : cases) {
    Fields f(c.record);
    station::Contact contact;
    ASSERT_THAT(station::ContactFromFields(f.fields, contact), IsOk()) << c.record;
    EXPECT_EQ(contact.call, c.record.starts_with("CALL=K1AB") ? "K1AB" : "DL1ABC");
    EXPECT_EQ(contact.date, day);
    EXPECT_EQ(contact.time, c.time) << c.record;
    EXPECT_DOUBLE_EQ(contact.frequency_mhz, c.mhz) << c.record;
    EXPECT_EQ(contact.info_text, c.info) << c.record;
    EXPECT_EQ(contact.mark, c.mark) << c.record;
    EXPECT_EQ(contact.mode, c.mode) << c.record;
  }
}

TEST(AdifContact, MarksAsEachKindOfFileMeansThem) {
  const std::vector<station::AdifField> lotw_header = {{"PROGRAMID", "", "LoTW"}};
  const std::vector<station::AdifField> other_header = {{"PROGRAMID", "", "WSJT-X"}};
  const struct {
    const char* fields;
    bool lotw_header;
    char mark;
  } cases[] = {
      {"QSL_RCVD=Y", false, 'Q'},  // a card
      {"QSL_RCVD=V", false, 'Q'},
      {"QSL_RCVD=y|LOTW_QSL_RCVD=Y|EQSL_QSL_RCVD=Y", false, 'Q'},  // the card first
      {"QSL_RCVD=R|LOTW_QSL_RCVD=Y", false, 'L'},
      {"QSL_RCVD=N|EQSL_QSL_RCVD=Y", false, 'E'},
      {"QSL_RCVD=N|LOTW_QSL_RCVD=N|EQSL_QSL_RCVD=I", false, ' '},
      {"QSL_RCVD=Y", true, 'L'},  // LoTW's report
      {"QSL_RCVD=N", true, ' '},
      {"QSL_RCVD=N|EQSL_QSL_RCVD=Y", true, 'E'},
      {"APP_LoTW_OWNCALL=DL0ZIM|QSL_RCVD=Y", false, 'L'},  // its records tell it too
      {"app_lotw_rxqsl=2024-01-02 10:00:00|QSL_RCVD=Y", false, 'L'},
      {"APP_N1MM_EXCHANGE1=5|QSL_RCVD=Y", false, 'Q'},
  };
  for (const auto& c : cases) {
    Fields f(kBase + "|FREQ=7|" + c.fields);
    // The rows without a LoTW header get another program's PROGRAMID, so an 'L' from QSL_RCVD
    // there can come only from the record's own APP_LoTW fields.
    const auto source = station::OriginOf(c.lotw_header ? lotw_header : other_header);
    station::Contact contact;
    ASSERT_THAT(station::ContactFromFields(f.fields, contact, source), IsOk());
    EXPECT_EQ(contact.mark, c.mark) << c.fields << (c.lotw_header ? " in a LoTW report" : "");
  }
  EXPECT_TRUE(
      station::OriginOf(std::vector<station::AdifField>{{"programid", "", "LOTW"}}).lotw_report);
}

TEST(AdifContact, EveryBandOfTheSystemTableHasItsAdifName) {
  const struct {
    int number;
    const char* adif;
  } names[] = {
      {2200, "2190m"}, {630, "630m"}, {160, "160m"}, {80, "80m"},    {60, "60m"},  {40, "40m"},
      {30, "30m"},     {20, "20m"},   {16, "17m"},   {15, "15m"},    {12, "12m"},  {10, "10m"},
      {6, "6m"},       {4, "4m"},     {2, "2m"},     {125, "1.25m"}, {70, "70cm"}, {33, "33cm"},
      {23, "23cm"},    {13, "13cm"},  {9, "9cm"},    {5, "6cm"},     {3, "3cm"},
  };
  // A band added to the system's table without a name here stops the test. The numbers are the
  // table's own and not always the metres of the name: 16 is 17m, 125 is 1.25m and 5 is 6cm.
  ASSERT_EQ(std::size(names), kAmateurBands.size());
  for (const auto& n : names) {
    const auto edge = station::BandLowerEdgeMhz(n.adif);
    ASSERT_TRUE(edge.has_value()) << n.adif;
    // The way there and back: the name gives the edge, and the edge must fall inside its own band,
    // as 70cm gives 420 and 420 gives 70.
    EXPECT_EQ(BandOfFrequency(*edge), n.number) << n.adif;
  }
  // The bands of the old table begin where the system's table begins them (160m at 1.7 MHz).
  EXPECT_EQ(station::BandLowerEdgeMhz("160m"), 1.7);
  EXPECT_EQ(station::BandLowerEdgeMhz("70cm"), 420);
}

TEST(AdifContact, TextsLocatorAndCodePage) {
  Fields f(kBase +
           "|FREQ=7|gridsquare=jo31ll|NAME=J\xC3\xBCrgen \xC5\x81ukasz|STATE=Bayern "
           "|COMMENT=line\r\nbreak M\xFCller");
  station::Contact c;
  ASSERT_THAT(station::ContactFromFields(f.fields, c), IsOk());
  EXPECT_EQ(c.locator, "JO31LL");
  EXPECT_EQ(c.indexed_text_a, "J\x81rgen ?ukasz");  // u-umlaut in CP437; no L-stroke there
  EXPECT_EQ(c.indexed_text_b, "Bayern");
  EXPECT_EQ(c.long_info_text, "line break M\x81ller");  // Latin-1 from an old program

  // The contact is used again and still holds JO31LL, so the empty locator shows that a bad
  // GRIDSQUARE clears the old value, and that it does not refuse the record.
  Fields bad_grid(kBase + "|FREQ=7|GRIDSQUARE=ZZ99");
  ASSERT_THAT(station::ContactFromFields(bad_grid.fields, c), IsOk());
  EXPECT_EQ(c.locator, "");
}

// Each row has one flaw, and the reason must name it. Dates need eight digits and a real month,
// times four or six digits and minutes below 60. The 400 nines are all digits but exceed the range
// of a double, so they are refused as no frequency instead of becoming infinity.
TEST(AdifContact, RecordsWithoutAContactGiveTheReason) {
  const struct {
    std::string record;
    const char* reason;
  } cases[] = {
      {"QSO_DATE=20240131|TIME_ON=1234|FREQ=7", "no CALL"},
      {"CALL=DL1<X|QSO_DATE=20240131|TIME_ON=1234|FREQ=7", "CALL \"DL1<X\" is no call sign"},
      {"CALL=DL1ABC|TIME_ON=1234|FREQ=7", "no QSO_DATE"},
      {"CALL=DL1ABC|QSO_DATE=20241301|TIME_ON=1234|FREQ=7", "QSO_DATE \"20241301\" is no date"},
      {"CALL=DL1ABC|QSO_DATE=2024013|TIME_ON=1234|FREQ=7", "is no date"},
      {"CALL=DL1ABC|QSO_DATE=20240131|FREQ=7", "no TIME_ON"},
      {"CALL=DL1ABC|QSO_DATE=20240131|TIME_ON=2460|FREQ=7", "TIME_ON \"2460\" is no time"},
      {"CALL=DL1ABC|QSO_DATE=20240131|TIME_ON=12345|FREQ=7", "is no time"},
      {kBase + "|FREQ=fourteen", "FREQ \"fourteen\" is no frequency"},
      {kBase + "|FREQ=" + std::string(400, '9'), "is no frequency"},
      {kBase + "|BAND=11m", "BAND \"11m\" is no band"},
      {kBase, "no FREQ or BAND"},
  };
  for (const auto& c : cases) {
    Fields f(c.record);
    station::Contact contact;
    EXPECT_THAT(station::ContactFromFields(f.fields, contact), FailsWith(HasSubstr(c.reason)))
        << c.record;
  }
}

}  // namespace
