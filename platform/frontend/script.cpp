/*
 * Turns the text of a script into a time-ordered list of actions. LoadScript reads the file under
 * a size cap and passes the bytes to ParseScript, which cuts them into lines and has ParseLine
 * fill one action from each line that is neither blank nor a comment. ParseLine describes a
 * problem without its position; ParseScript adds the file name and line number and stops there, so
 * the caller gets the whole list or a failure, never a part.
 */
#include "platform/frontend/script.h"

#include <algorithm>
#include <fstream>

#include "platform/render/cp437.h"

namespace pc {
namespace {

// Seconds as decimal text to whole milliseconds (rounded half up); digits only, at most one
// point, so "1e3", "-1", "+2" and "0x10" are refused.
bool ParseSeconds(std::string_view text, uint64_t& ms) {
  // A point needs a digit on at least one side: "5." and ".5" pass, "." does not.
  if (text.empty() || text == ".") return false;
  uint64_t whole = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checking after each digit keeps `whole` small, so a long run of digits cannot overflow it.
    if (whole > kScriptMaxSeconds) return false;
  }
  uint64_t frac_ms = 0;
  if (i < text.size()) {  // at the point
    // Weight of the next digit in milliseconds. "1.2345" adds 200, 30 and 4, then its fourth
    // decimal, 5, rounds up to 1235 ms; later decimals are only checked to be digits.
    uint64_t scale = 100;
    bool round_up = false;
    for (size_t j = i + 1; j < text.size(); ++j) {
      const char c = text[j];
      if (c < '0' || c > '9') return false;
      const auto digit = static_cast<uint64_t>(c - '0');
      if (j - i <= 3) {
        frac_ms += digit * scale;
        scale /= 10;
      } else if (j - i == 4) {
        round_up = digit >= 5;
      }
    }
    // May reach 1000, as for "0.9996"; the sum below carries it into the next second.
    if (round_up) ++frac_ms;
  }
  ms = whole * 1000 + frac_ms;
  // The loop lets 8640000 itself through, so a fraction on top of it is caught here.
  return ms <= kScriptMaxSeconds * 1000;
}

// Splits off the first word (up to a blank or tab); `rest` is what follows that one separator.
std::string_view FirstWord(std::string_view line, std::string_view& rest) {
  const size_t end = line.find_first_of(" \t");
  if (end == std::string_view::npos) {
    rest = {};
    return line;
  }
  rest = line.substr(end + 1);
  return line.substr(0, end);
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimBlanks(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parses one non-comment line; returns an empty string or what is wrong with it.
std::string ParseLine(std::string_view line, ScriptAction& action) {
  std::string_view rest;
  const std::string_view seconds = FirstWord(TrimLeft(line), rest);
  if (!ParseSeconds(seconds, action.at_ms)) {
    return "bad time \"" + std::string(seconds) +
           "\" (expected seconds from program start, such as 2 or 0.5)";
  }
  rest = TrimLeft(rest);
  std::string_view arg;
  const std::string_view verb = FirstWord(rest, arg);
  if (verb.empty()) return "missing action after the time (key, text, snapshot or close)";

  if (verb == "key") {
    // "key" followed by two blanks types a blank; otherwise blanks around the name are dropped.
    const std::string_view name = TrimBlanks(arg);
    arg = name.empty() && !arg.empty() ? std::string_view(" ") : name;
    if (arg.empty()) return "key needs a key name or one character";
    const auto key = KeyFromName(arg);
    if (!key) return "unknown key \"" + std::string(arg) + "\"";
    action.kind = ScriptAction::Kind::Keys;
    action.keys = {*key};
  } else if (verb == "text") {
    // Everything after the one separator is typed, inner and trailing blanks included.
    if (arg.empty()) return "text needs the characters to type";
    action.kind = ScriptAction::Kind::Keys;
    size_t pos = 0;
    while (pos < arg.size()) {
      char32_t code_point;
      // The loop has no step of its own: it relies on NextUtf8 moving `pos` past the character.
      if (!NextUtf8(arg, pos, code_point)) return "text is not valid UTF-8";
      const auto ch = UnicodeToCp437(code_point);
      if (!ch) return "text contains a character the PC keyboard cannot type";
      action.keys.push_back(DosKey{*ch, 0});
    }
  } else if (verb == "snapshot") {
    arg = TrimBlanks(arg);
    if (arg.empty()) return "snapshot needs a file name";
    action.kind = ScriptAction::Kind::Snapshot;
    action.path = std::string(arg);
  } else if (verb == "close") {
    if (!TrimBlanks(arg).empty()) return "close takes no argument";
    action.kind = ScriptAction::Kind::Close;
  } else {
    return "unknown action \"" + std::string(verb) + "\" (expected key, text, snapshot or close)";
  }
  return {};
}

}  // namespace

Result<std::vector<ScriptAction>> ParseScript(std::string_view text, const std::string& file_name) {
  std::vector<ScriptAction> actions;
  int line_number = 0;
  // Editors on some systems start a UTF-8 file with a byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so messages give the line an editor
    // shows.
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Left in place, the CR would become part of what `text` types.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comes before the comment test, so a NUL is refused in a comment too.
    if (line.find('\0') != std::string_view::npos) {
      return Failure(file_name + ", line " + std::to_string(line_number) + ": contains a NUL byte");
    }
    // Only for this test: ParseLine gets the untrimmed line, because trailing blanks matter to
    // `text` and `key`.
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    ScriptAction action;
    action.line = line_number;
    const std::string problem = ParseLine(line, action);
    if (!problem.empty()) {
      return Failure(file_name + ", line " + std::to_string(line_number) + ": " + problem);
    }
    actions.push_back(std::move(action));
  }
  // Lines may be written in any time order. An unstable sort could swap a key and a snapshot both
  // set for 2 s.
  std::stable_sort(actions.begin(), actions.end(),
                   [](const ScriptAction& a, const ScriptAction& b) { return a.at_ms < b.at_ms; });
  return actions;
}

Result<std::vector<ScriptAction>> LoadScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure("cannot read the script " + path);
  std::string content;
  char buffer[65536];
  // The last, short read sets the fail state but still delivers bytes; without the gcount test the
  // file's tail would be lost.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<size_t>(in.gcount()));
    // Tested per chunk, so an oversized file is given up at most one buffer past the limit.
    if (content.size() > kScriptMaxBytes) {
      return Failure("the script " + path + " is too large (more than " +
                     std::to_string(kScriptMaxBytes / (1024 * 1024)) + " MB)");
    }
  }
  // Reaching the end sets only the eof and fail bits; the bad bit means a real read error.
  if (in.bad()) return Failure("cannot read the script " + path);
  return ParseScript(content, path);
}

}  // namespace pc
