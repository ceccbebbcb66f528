#pragma once
// Scripts of the headless front end: timed keys, typed text, snapshots and the close request.
//
// One action a line: `SECONDS ACTION [ARG]`, SECONDS a non-negative decimal (fractions allowed)
// on the platform clock from program start. Actions:
//   key X            one key (see KeyFromName)
//   text STRING      types each character of the rest of the line
//   snapshot FILE    writes the screen as the user sees it to FILE as PNG
//   close            as closing the window
// Blank lines and lines starting with # are comments; a trailing CR (DOS line ends) and a
// leading UTF-8 byte-order mark are dropped.
// Actions run in time order; actions with the same time in the order of their lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frontend/key_names.h"
#include "platform/status.h"

namespace pc {

struct ScriptAction {
  enum class Kind { Keys, Snapshot, Close };
  Kind kind = Kind::Close;
  uint64_t at_ms = 0;
  std::vector<DosKey> keys;  // Keys: one for `key`, one per character for `text`
  std::string path;          // Snapshot
  int line = 0;              // where it was written, for messages
};

// Scripts longer than this are refused (no script of a test comes near it).
constexpr uint64_t kScriptMaxSeconds = 100u * 24 * 3600;
constexpr size_t kScriptMaxBytes = 16u * 1024 * 1024;

// Parses a whole script, its actions in the order of their times. The first bad line is a
// failure naming `file_name`, the line number and what is wrong.
Result<std::vector<ScriptAction>> ParseScript(std::string_view text, const std::string& file_name);

// Reads and parses the script file; a file that cannot be read is a failure naming it.
Result<std::vector<ScriptAction>> LoadScript(const std::string& path);

}  // namespace pc
