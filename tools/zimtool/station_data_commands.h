#pragma once
// The subcommands of `zimtool station` that fill the station files from the operator's files
// and answer questions from them (station_data_commands.cpp).
#include "tools/zimtool/command.h"

namespace zimtool {

// One line per form, without the leading "zimtool ".
extern const char* const kStationDataUsage;

// Runs `station ARGS...` when ARGS[0] names one of these subcommands and returns its exit
// code; -1 for any other subcommand.
int RunStationDataCommand(const Args& args);
// The look-ups (station_lookup_commands.cpp), the same way.
int RunStationLookupCommand(const Args& args);

}  // namespace zimtool
