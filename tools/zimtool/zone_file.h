#pragma once
// The contents of a ZIMTIME.DAT for two zones named as the host names them ("local", "UTC", or a
// zone of the host's time-zone data such as Europe/Berlin), for the emulated PC's clock on local
// time or on UTC, at the instant `when`.
#include <ctime>
#include <string>

#include "platform/status.h"

namespace zimtool {

struct ZoneFilePlan {
  std::string text;    // the file's lines
  std::string report;  // what an operator should know about them, a line each
};

// The file and its report (the zones' offsets, what was rounded, the summer-time changes of
// the next year). A failure for a zone name the host does not know.
pc::Result<ZoneFilePlan> PlanZoneFile(const std::string& zone_a, const std::string& zone_b,
                                      bool pc_local, time_t when);

}  // namespace zimtool
