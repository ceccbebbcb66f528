#pragma once
// What an entry on the prefix map stands for in the prefix file: the entry itself when it is a
// key of index 1, else the listed prefix the call rules give it (maps/call_rules.h), with the
// keys of index 1 as the listed prefixes: W1AW is answered by W, EA8/DL1ABC by EA8, DH1TW/UNI by
// DH. The prefix file has no whole calls.
#include <string>

#include "store/store.h"

namespace maps {

// The record of the prefix file the entry stands for; 0 when there is none (also when the file
// is not open). Runs key look-ups on index 1 through the prefix module only.
store::RecordRef FindPrefixOfEntry(const std::string& entry);

}  // namespace maps
