/*
 * Turns the named text fields of one log record into a Contact, checking each required value and
 * giving the reason when one is missing or malformed. ContactFromFields does the work in a fixed
 * order: call, date, time and frequency can each refuse the record, while what comes after them
 * cannot. Values are fetched through Data, so an absent field and a blank one are treated alike.
 * The functions share no state beyond constant tables. A caller that knows the file's header
 * passes it through OriginOf first, because the result changes how a confirmation is marked.
 */
#include "tools/station/adif_contact.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "maps/log_keys.h"
#include "platform/dates.h"
#include "tools/station/call_entity.h"
#include "tools/station/text_cp437.h"

namespace station {
namespace {

// No field of a log record holds more; longer texts are cut here already.
constexpr size_t kMaxTextChars = 80;
constexpr double kMaxFrequencyMhz = 7500000;  // the top of the ADIF band list

// ADIF band names of the system's bands (maps/log_keys.h), by the band's number: their lower
// edges are the system's (160m begins at 1.7 MHz there, at 1.8 in the ADIF list).
struct SystemBand {
  const char* name;
  int metres;
};
// `metres` is only the key to look up in kAmateurBands, not a true wavelength: 17m goes by 16, and
// the centimetre bands by their centimetres, so 70cm is 70.
constexpr SystemBand kSystemBands[] = {
    {"160m", 160}, {"80m", 80}, {"40m", 40}, {"30m", 30}, {"20m", 20},  {"17m", 16},  {"15m", 15},
    {"12m", 12},   {"10m", 10}, {"6m", 6},   {"2m", 2},   {"70cm", 70}, {"23cm", 23}, {"13cm", 13},
};
// The others, with their lower edges from the ADIF band list.
struct BandEdge {
  const char* name;
  double lower_mhz;
};
constexpr BandEdge kOtherBands[] = {
    {"2190m", 0.1357},   {"630m", 0.472},   {"560m", 0.501},     {"60m", 5.06},
    {"8m", 40.0},        {"5m", 54.000001}, {"4m", 70.0},        {"1.25m", 222.0},
    {"33cm", 902.0},     {"9cm", 3300.0},   {"6cm", 5650.0},     {"3cm", 10000.0},
    {"1.25cm", 24000.0}, {"6mm", 47000.0},  {"4mm", 75500.0},    {"2.5mm", 119980.0},
    {"2mm", 134000.0},   {"1mm", 241000.0}, {"submm", 300000.0},
};

// Cuts blanks and control characters at both ends and returns a view of the same bytes. Without
// the unsigned casts, bytes from 0x80 up would be negative where char is signed and would be cut
// as well.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string_view Data(std::span<const AdifField> fields, std::string_view name) {
  const AdifField* f = FindField(fields, name);
  return f ? Trimmed(f->data) : std::string_view();
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// The caller must have checked that at + n lies within `s` and that the characters are digits.
// Digits("20240131", 4, 2) is 1.
int Digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// "14.195" (a comma as the decimal mark is taken too); nullopt unless a decimal number.
std::optional<double> DecimalValue(std::string_view s) {
  std::string text(s);
  // The comma is replaced only when there is no point: "14,195" becomes 14.195, but "1,234.5"
  // keeps its comma and is refused below.
  if (text.find('.') == std::string::npos) {
    if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  }
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Parsing must use up the whole text, so "14.195 MHz" and "1e3" are refused. from_chars also
  // accepts "inf" and "nan", hence the check that follows.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool IsYes(std::string_view s) { return EqualsIgnoringCase(s, "Y") || EqualsIgnoringCase(s, "V"); }

std::string Quoted(std::string_view s) { return "\"" + ToCp437(s, 40) + "\""; }

}  // namespace

// A system band takes its edge from kAmateurBands, so changes there carry over; a name not
// resolved that way is looked up in kOtherBands.
std::optional<double> BandLowerEdgeMhz(std::string_view band) {
  band = Trimmed(band);
  for (const SystemBand& b : kSystemBands) {
    if (!EqualsIgnoringCase(band, b.name)) continue;
    for (const AmateurBand& a : kAmateurBands) {
      if (a.metres == b.metres) return a.lo_mhz;
    }
  }
  for (const BandEdge& b : kOtherBands) {
    if (EqualsIgnoringCase(band, b.name)) return b.lower_mhz;
  }
  return std::nullopt;
}

std::optional<std::string> LocatorText(std::string_view text) {
  const std::string s = AsciiUpper(Trimmed(text));
  if (s.size() != 2 && s.size() != 4 && s.size() != 6 && s.size() != 8) return std::nullopt;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Positions 0-1 take A to R, 2-3 digits, 4-5 A to X and 6-7 digits: "JO62QM" passes, "JO62QZ"
    // does not.
    const bool ok = i < 2             ? (c >= 'A' && c <= 'R')
                    : i < 4 || i >= 6 ? (c >= '0' && c <= '9')
                                      : (c >= 'A' && c <= 'X');
    if (!ok) return std::nullopt;
  }
  return s;
}

std::string OwnLocatorOf(std::span<const AdifField> fields) {
  // Unlike a contact's GRIDSQUARE, this text is not checked by LocatorText.
  return AsciiUpper(Data(fields, "MY_GRIDSQUARE"));
}

std::string OwnCallOf(std::span<const AdifField> fields) {
  std::string_view call = Data(fields, "STATION_CALLSIGN");
  if (call.empty()) call = Data(fields, "OPERATOR");
  return AsciiUpper(call);
}

AdifOrigin OriginOf(std::span<const AdifField> header) {
  AdifOrigin origin;
  origin.lotw_report = EqualsIgnoringCase(Data(header, "PROGRAMID"), "LoTW");
  return origin;
}

pc::Status ContactFromFields(std::span<const AdifField> fields, Contact& out,
                             const AdifOrigin& origin) {
  // Locator and frequency are not set on every path, so values of the previous record must go
  // first. After a failure `out` holds what was filled in up to that point.
  out = Contact{};
  const std::string_view call = Data(fields, "CALL");
  if (call.empty()) return pc::Failure("no CALL");
  const auto normalised = NormalisedCall(call);
  if (!normalised) return pc::Failure("CALL " + Quoted(call) + " is no call sign");
  out.call = *normalised;

  const std::string_view date = Data(fields, "QSO_DATE");
  if (date.empty()) return pc::Failure("no QSO_DATE");
  // Length and digits are tested before Digits may index the text. A malformed text gets -1 and so
  // shares the refusal of negative day numbers below.
  out.date = date.size() == 8 && AllDigits(date)
                 ? pc::DayNumberFromDate(Digits(date, 0, 4), Digits(date, 4, 2), Digits(date, 6, 2))
                 : -1;
  if (out.date < 0) return pc::Failure("QSO_DATE " + Quoted(date) + " is no date (YYYYMMDD)");

  const std::string_view time = Data(fields, "TIME_ON");
  if (time.empty()) return pc::Failure("no TIME_ON");
  // The order of the tests keeps Digits within the text: seconds are looked at only when there are
  // six characters. "2360" and "240000" are refused.
  const bool time_ok = (time.size() == 4 || time.size() == 6) && AllDigits(time) &&
                       Digits(time, 0, 2) < 24 && Digits(time, 2, 2) < 60 &&
                       (time.size() == 4 || Digits(time, 4, 2) < 60);
  if (!time_ok) return pc::Failure("TIME_ON " + Quoted(time) + " is no time (HHMM or HHMMSS)");
  // "1830" gives 18 * 3600 + 30 * 60 = 66600, "183015" gives 66615.
  out.time = Digits(time, 0, 2) * 3600 + Digits(time, 2, 2) * 60 +
             (time.size() == 6 ? Digits(time, 4, 2) : 0);

  // FREQ first; a FREQ of 0 (some programs write it for "unknown") counts as none.
  const std::string_view freq = Data(fields, "FREQ");
  const std::string_view band = Data(fields, "BAND");
  // A missing FREQ becomes 0 and so takes the same path to BAND as a written 0. A malformed or
  // negative FREQ refuses the record even if BAND is good.
  const std::optional<double> mhz = freq.empty() ? std::optional<double>(0) : DecimalValue(freq);
  if (!mhz || *mhz < 0 || *mhz > kMaxFrequencyMhz) {
    return pc::Failure("FREQ " + Quoted(freq) + " is no frequency in MHz");
  }
  if (*mhz > 0) {
    out.frequency_mhz = *mhz;
  } else if (!band.empty()) {
    const auto edge = BandLowerEdgeMhz(band);
    if (!edge) return pc::Failure("BAND " + Quoted(band) + " is no band");
    out.frequency_mhz = *edge;
  } else {
    return pc::Failure("no FREQ or BAND");
  }

  // A malformed locator is dropped without refusing the contact.
  if (const auto locator = LocatorText(Data(fields, "GRIDSQUARE"))) out.locator = *locator;

  std::string_view mode = Data(fields, "SUBMODE");
  if (mode.empty()) mode = Data(fields, "MODE");
  out.mode = AsciiUpper(ToCp437(mode, kMaxTextChars));
  std::string info = ToCp437(mode, kMaxTextChars);
  const std::string_view sent = Data(fields, "RST_SENT");
  const std::string_view received = Data(fields, "RST_RCVD");
  if (!sent.empty() || !received.empty()) {
    const std::string s = sent.empty() ? "-" : ToCp437(sent, kMaxTextChars);
    const std::string r = received.empty() ? "-" : ToCp437(received, kMaxTextChars);
    // A missing report shows as "-": SSB with only a sent 59 gives "SSB 59/-".
    info += (info.empty() ? "" : " ") + s + "/" + r;
  }
  // Each part may be as long as the limit by itself, so the joined text is cut again.
  out.info_text = info.substr(0, kMaxTextChars);

  std::string_view comment = Data(fields, "COMMENT");
  if (comment.empty()) comment = Data(fields, "NOTES");
  out.long_info_text = ToCp437(comment, kMaxTextChars);

  // LoTW's own report says "QSL received" for its confirmation, not for a card.
  const bool lotw_report =
      origin.lotw_report || std::any_of(fields.begin(), fields.end(), [](const AdifField& f) {
        // The length test requires at least one character after the nine of the prefix.
        return f.name.size() > 9 && EqualsIgnoringCase(f.name.substr(0, 9), "APP_LoTW_");
      });
  const bool qsl = IsYes(Data(fields, "QSL_RCVD"));
  // The first match wins. In a LoTW report a set QSL_RCVD fails the first test and is caught by
  // the second, giving 'L'.
  out.mark = qsl && !lotw_report                           ? 'Q'
             : qsl || IsYes(Data(fields, "LOTW_QSL_RCVD")) ? 'L'
             : IsYes(Data(fields, "EQSL_QSL_RCVD"))        ? 'E'
                                                           : ' ';
  out.indexed_text_a = ToCp437(Data(fields, "NAME"), kMaxTextChars);
  out.indexed_text_b = ToCp437(Data(fields, "STATE"), kMaxTextChars);
  return pc::Status();
}

}  // namespace station
