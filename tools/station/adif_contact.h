#pragma once
// One contact of an ADIF record, in the form the log records take it:
//
//   Call          CALL, in capitals (a call sign: letters, digits and "/")
//   Locator       GRIDSQUARE, in capitals (left empty when it is no locator)
//   Date          QSO_DATE (YYYYMMDD) as a day number of the date library
//   Time          TIME_ON (HHMM or HHMMSS) as seconds since midnight
//   Frequency     FREQ in MHz, else the lower edge of BAND (see BandLowerEdgeMhz)
//   Mode          SUBMODE, else MODE, in capitals ("FT4", "SSB"): what tells two contacts at the
//                 same minute apart
//   InfoText      mode and reports: SUBMODE (else MODE), RST_SENT "/" RST_RCVD, e.g. "SSB 59/57"
//   LongInfoText  COMMENT, else NOTES
//   Mark          'Q' paper QSL received (QSL_RCVD Y or V), else 'L' for LOTW_QSL_RCVD, else
//                 'E' for EQSL_QSL_RCVD, else a blank. In a report of LoTW itself (PROGRAMID
//                 LoTW in its header, or a record with APP_LoTW_ fields) QSL_RCVD is LoTW's
//                 confirmation: 'L'.
//   IndexedTextA  NAME (the operator's name)
//   IndexedTextB  STATE (state, province, ...)
// Texts go through ToCp437; they are cut where the record's fields end.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "tools/station/adif.h"

namespace station {

struct Contact {
  std::string call;
  std::string locator;
  int32_t date = 0;
  int32_t time = 0;
  double frequency_mhz = 0;
  std::string mode;
  std::string info_text;
  std::string long_info_text;
  char mark = ' ';
  std::string indexed_text_a;
  std::string indexed_text_b;
};

// What a file's header tells of the program that wrote it.
struct AdifOrigin {
  bool lotw_report = false;  // PROGRAMID LoTW: a report of Logbook of the World
};
AdifOrigin OriginOf(std::span<const AdifField> header);

// Reads the contact of one record into `out` (whose texts keep their room from one record to the
// next); fails with the reason when the record gives none ("no CALL", "QSO_DATE \"20241301\" is
// no date", ...). `origin` is what the file's header says (OriginOf).
pc::Status ContactFromFields(std::span<const AdifField> fields, Contact& out,
                             const AdifOrigin& origin = {});

// The lower edge in MHz of an ADIF band name ("20m", "70CM"): the system's band table where it
// has the band (160m gives 1.7, 70cm 430), the ADIF band list otherwise.
std::optional<double> BandLowerEdgeMhz(std::string_view band);

// A Maidenhead locator of 2, 4, 6 or 8 characters (field, square, subsquare, extended square),
// in capitals; nullopt for anything else.
std::optional<std::string> LocatorText(std::string_view text);

// The own station fields (MY_GRIDSQUARE, STATION_CALLSIGN else OPERATOR) of a header or record;
// empty when absent.
std::string OwnLocatorOf(std::span<const AdifField> fields);
std::string OwnCallOf(std::span<const AdifField> fields);

}  // namespace station
