#pragma once
// The contents of a ZIMTIME.DAT for two zones named as the host names them ("local", "UTC", or a
// zone of the host's time-zone data such as Europe/Berlin), for the emulated PC's clock on local
// time or on UTC, at the instant `when`.
#include <ctime>
#include <string>

namespace zimtool {

// `text` gets the file's lines, `report` what an operator should know about them (the zones'
// offsets, what was rounded, the summer-time changes of the next year), a line each. False with
// `error` for a zone name the host does not know.
bool PlanZoneFile(const std::string& zone_a, const std::string& zone_b, bool pc_local,
                  time_t when, std::string& text, std::string& report, std::string& error);

}  // namespace zimtool
