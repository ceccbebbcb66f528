// zimtool's keyed-file commands. NAME is a keyed-file name as the engine takes it (the base name
// without extension); K an index number from 1; KEY may hold \xHH escapes for any byte.
//
//   create NAME RECLEN [KEYLEN[:dup] ...]   a new empty keyed file (refused if NAME.DAT exists)
//   info NAME                               header values, one "field value" line each
//   keys NAME K [--reverse]                 every entry: RECORDREF<TAB>KEY
//   lookup NAME K KEY | seek NAME K KEY     the entry found: RECORDREF<TAB>KEY
//   record NAME N                           record N as a hex dump
//   insert NAME K KEY REF | delete NAME K KEY REF
//   add NAME FILE                           a record from the raw bytes of FILE; prints its number
//   check NAME                              "ok", or one line per fault (exit code 1)
//   recover NAME                            replays and removes a journal left behind
//
// Keys are printed with bytes below 32, above 126 and the backslash as \xHH. Commands that only
// read open the file read-only, so a journal left behind by a program that ended in the middle
// of a write is refused with 10440 (use recover); commands that write open it for reading and
// writing, one transaction per command, so a failed command writes nothing. Errors go to
// standard error as "zimtool: NAME: CODE explanation".
//
// Sharing: reading commands share the file with other readers; writing commands and recover
// have it to themselves (see store/store.h). A command that cannot have the file within the
// lock wait (ZIM_LOCK_WAIT_MS) says who is using it and ends with exit code 3.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "platform/ems.h"
#include "platform/heap.h"
#include "platform/settings.h"
#include "store/checker.h"
#include "store/ems_heap.h"
#include "store/format.h"
#include "store/names.h"
#include "store/recovery.h"
#include "store/sharing.h"
#include "store/status.h"
#include "store/store.h"
#include "store/writer.h"
#include "tools/zimtool/command.h"
#include "tools/zimtool/engine_scope.h"
#include "tools/zimtool/input_file.h"
#include "tools/zimtool/store_files.h"

namespace zimtool {
namespace {

// Settings of the engine for these commands. Global options given before the command (such as
// the number of page buffers in expanded memory) belong here; each command's engine takes them.
struct StoreOptions {
  int32_t heap_reserve = pc::kProgramHeapReserve;
  uint16_t expanded_buffers = 0;
};

StoreOptions& Options() {
  static StoreOptions options;
  return options;
}

int Fail(const std::string& name, int16_t code) {
  std::cerr << "zimtool: " << name << ": " << code << " " << store::WriterStatusText(code);
  if (store::IsInUse(code)) {
    std::cerr << " (waited " << pc::LockWaitMs() << " ms); try again when it has finished\n";
    return 3;
  }
  std::cerr << StoreFileOddities(name) << "\n";
  return 1;
}

// A step that failed once the change was complete (the disk did not confirm the commit's last
// step, or closing the files or removing the emptied journal failed): the command has done
// what it was asked, and says so.
void DoneBut(const std::string& name, int16_t code) {
  std::cerr << "zimtool: " << name << ": done, but "
            << (code == store::writer_status::kChangeMadeUnconfirmed
                    ? "the disk did not confirm the change's last step"
                    : "closing the file afterwards failed")
            << ": " << code << " " << store::WriterStatusText(code) << "; the change is in place\n";
}

// A writer's failure. The writer leaves the files as they were unless even the roll-back from
// its journal failed; then the journal is still there and says how to put them back.
int WriterFail(const std::string& name, const store::KeyedFileWriter& writer, int16_t code) {
  if (code == store::writer_status::kChangeMadeUnconfirmed) {
    DoneBut(name, code);
    return 0;
  }
  std::cerr << "zimtool: " << name << ": " << code << " " << store::WriterStatusText(code);
  if (writer.FilesUnchanged()) {
    std::cerr << "; the file is unchanged\n";
  } else {
    std::cerr << "; the change could not be rolled back yet: run zimtool recover " << name << "\n";
  }
  return 1;
}

std::optional<int64_t> ParseInteger(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// KEY argument to key bytes; a backslash must start \xHH.
std::optional<std::string> Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 3 >= text.size() || (text[i + 1] != 'x' && text[i + 1] != 'X') ||
        HexDigit(text[i + 2]) < 0 || HexDigit(text[i + 3]) < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
    i += 3;
  }
  return out;
}

std::string Escape(std::string_view key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : key) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126 || b == '\\') {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

void PrintEntry(store::RecordRef ref, std::string_view key) {
  std::cout << ref << "\t" << Escape(key) << "\n";
}

// Opens NAME read-only; 0, or prints the error and returns the exit code.
int OpenReadOnly(const std::string& name, store::KeyedFile& file) {
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (store::StoreOk) return 0;
  return Fail(name, store::StoreError);
}

// K for an open file; prints a usage error if it is not an index of the file.
std::optional<int> KeyNumber(const std::string& text, int key_count) {
  const std::optional<int64_t> k = ParseInteger(text);
  if (!k || *k < 1 || *k > key_count) return std::nullopt;
  return static_cast<int>(*k);
}

int Create(const Args& args) {
  if (args.size() < 2) return UsageError("create NAME RECLEN [KEYLEN[:dup] ...]");
  const std::string& name = args[0];
  // A number the engine can take is left to it: it refuses a length below 21 with its own
  // status (10020), as it refuses everything else.
  const std::optional<int64_t> length = ParseInteger(args[1]);
  if (!length || *length < INT32_MIN || *length > INT32_MAX) {
    return UsageError("create: record length \"" + args[1] + "\" is not a number from 21 up");
  }
  std::vector<store::KeySpec> keys;
  for (size_t i = 2; i < args.size(); ++i) {
    std::string key_spec = args[i];
    uint8_t duplicates = 0;
    if (key_spec.size() > 4 && key_spec.substr(key_spec.size() - 4) == ":dup") {
      duplicates = 1;
      key_spec.resize(key_spec.size() - 4);
    }
    const std::optional<int64_t> key_length = ParseInteger(key_spec);
    if (!key_length || *key_length < 1 || *key_length > store::format::kMaxKeyLength) {
      return UsageError("create: key \"" + args[i] + "\" is not KEYLEN[:dup] with KEYLEN 1..80");
    }
    keys.push_back({static_cast<uint8_t>(*key_length), duplicates});
  }
  if (keys.size() > static_cast<size_t>(store::format::kMaxKeys)) {
    return UsageError("create: at most 100 keys");
  }
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  // Creating deletes the files of the same name first; an existing file is kept instead.
  const store::FileNames names = store::DeriveFileNames(name);
  if (store::DosFileExists(names.data)) {
    std::cerr << "zimtool: " << name << ": " << names.data << " exists; not replaced\n";
    return 1;
  }
  store::CreateNewKeyedFile(name, static_cast<int32_t>(*length), static_cast<uint16_t>(keys.size()),
                            keys);
  if (!store::StoreOk && store::StoreError == store::status::kFileExists) {
    std::cerr << "zimtool: " << name << ": " << names.data << " exists; not replaced\n";
    return 1;
  }
  if (!store::StoreOk) return Fail(name, store::StoreError);
  return 0;
}

int Info(const Args& args) {
  if (args.size() != 1) return UsageError("info NAME");
  const std::string& name = args[0];
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  store::KeyedFile file = nullptr;
  if (const int rc = OpenReadOnly(name, file)) return rc;
  // The open handle's shared lock keeps writers out while the checker reads the files.
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  const int16_t checked = store::CheckKeyedFile(name, summary, faults);
  store::CloseKeyedFile(file);
  if (checked != 0) return Fail(name, checked);
  std::cout << "record_length " << summary.record_length << "\n"
            << "record_slots " << (summary.record_slots > 0 ? summary.record_slots - 1 : 0) << "\n"
            << "free_head " << summary.free_head << "\n"
            << "free_count " << summary.free_count << "\n"
            << "used_count " << summary.used_count << "\n"
            << "keys " << summary.key_count << "\n";
  for (size_t k = 0; k < summary.indexes.size(); ++k) {
    const store::IndexSummary& ix = summary.indexes[k];
    std::cout << "index " << k + 1 << " key_length " << ix.key_length << " page_size "
              << ix.page_size << " root " << ix.root << " duplicates "
              << static_cast<int>(ix.allow_duplicates) << " entries " << ix.entries
              << " free_pages " << ix.free_count << "\n";
  }
  if (!faults.empty()) std::cout << "faults " << faults.size() << " (run zimtool check)\n";
  return 0;
}

int Keys(const Args& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--reverse")) {
    return UsageError("keys NAME K [--reverse]");
  }
  const std::string& name = args[0];
  const bool reverse = args.size() == 3;
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  store::KeyedFile file = nullptr;
  if (const int rc = OpenReadOnly(name, file)) return rc;
  const std::optional<int> k = KeyNumber(args[1], store::KeyCount(file));
  if (!k) {
    store::CloseKeyedFile(file);
    return UsageError("keys: \"" + args[1] + "\" is not an index of " + name);
  }
  store::ResetKeyCursor(file, *k);
  store::RecordRef ref = 0;
  std::string key;
  for (;;) {
    if (reverse) {
      store::PrevKeyEntry(file, *k, ref, key);
    } else {
      store::NextKeyEntry(file, *k, ref, key);
    }
    if (!store::StoreOk) break;
    PrintEntry(ref, key);
  }
  const int16_t error = store::StoreError;
  store::CloseKeyedFile(file);
  if (error != store::status::kEndOfIndex && error != store::status::kBeginningOfIndex) {
    return Fail(name, error);
  }
  return 0;
}

int Find(const Args& args, bool seek) {
  const char* usage = seek ? "seek NAME K KEY" : "lookup NAME K KEY";
  if (args.size() != 3) return UsageError(usage);
  const std::string& name = args[0];
  const std::optional<std::string> key = Unescape(args[2]);
  if (!key) return UsageError(std::string(usage) + ": a \\ in KEY must start \\xHH");
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  store::KeyedFile file = nullptr;
  if (const int rc = OpenReadOnly(name, file)) return rc;
  const std::optional<int> k = KeyNumber(args[1], store::KeyCount(file));
  if (!k) {
    store::CloseKeyedFile(file);
    return UsageError(std::string(usage) + ": \"" + args[1] + "\" is not an index of " + name);
  }
  store::RecordRef ref = 0;
  std::string found = *key;
  if (seek) {
    store::SeekKey(file, *k, ref, found);
  } else {
    store::LookupKey(file, *k, ref, *key);
  }
  const bool ok = store::StoreOk;
  const int16_t error = store::StoreError;
  store::CloseKeyedFile(file);
  if (!ok) return Fail(name, error);
  PrintEntry(ref, found);
  return 0;
}

int Record(const Args& args) {
  if (args.size() != 2) return UsageError("record NAME N");
  const std::string& name = args[0];
  const std::optional<int64_t> n = ParseInteger(args[1]);
  if (!n || *n < 0 || *n > INT32_MAX)
    return UsageError("record: \"" + args[1] + "\" is not a record number");
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  store::KeyedFile file = nullptr;
  if (const int rc = OpenReadOnly(name, file)) return rc;
  // A damaged header may claim any record length; only a slot inside the file is read.
  const int64_t length = store::RecordLength(file);
  uint32_t file_size = 0;
  {
    store::DosFile data;
    if (data.Open(store::DeriveFileNames(name).data, false) != 0 || data.Size(file_size) != 0) {
      file_size = 0;
    }
  }
  if ((*n + 1) * length > static_cast<int64_t>(file_size)) {
    store::CloseKeyedFile(file);
    return Fail(name, store::status::kShortRead);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  store::ReadRecord(file, static_cast<store::RecordRef>(*n), bytes.data(), false);
  const bool ok = store::StoreOk;
  const int16_t error = store::StoreError;
  store::CloseKeyedFile(file);
  if (!ok) return Fail(name, error);
  // Sixteen bytes a line: offset, hex, and the printable characters.
  for (size_t at = 0; at < bytes.size(); at += 16) {
    char line[100];
    int used = std::snprintf(line, sizeof line, "%08zx ", at);
    std::string text;
    for (size_t i = at; i < at + 16; ++i) {
      if (i < bytes.size()) {
        used +=
            std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02x", bytes[i]);
        text += bytes[i] >= 32 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.';
      } else {
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "   ");
      }
    }
    std::cout << line << "  |" << text << "|\n";
  }
  return 0;
}

int ChangeKey(const Args& args, bool insert) {
  const char* usage = insert ? "insert NAME K KEY REF" : "delete NAME K KEY REF";
  if (args.size() != 4) return UsageError(usage);
  const std::string& name = args[0];
  const std::optional<std::string> key = Unescape(args[2]);
  if (!key) return UsageError(std::string(usage) + ": a \\ in KEY must start \\xHH");
  const std::optional<int64_t> ref = ParseInteger(args[3]);
  if (!ref || *ref < 1 || *ref > INT32_MAX) {
    return UsageError(std::string(usage) + ": \"" + args[3] + "\" is not a record number");
  }
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  store::KeyedFileWriter writer;
  if (const int16_t s = writer.Open(name)) return Fail(name, s);
  const std::optional<int> k = KeyNumber(args[1], writer.KeyCount());
  if (!k)
    return UsageError(std::string(usage) + ": \"" + args[1] + "\" is not an index of " + name);
  const auto r = static_cast<store::RecordRef>(*ref);
  const int16_t s = insert ? writer.InsertKey(*k, *key, r) : writer.DeleteKey(*k, *key, r);
  if (s != 0) return WriterFail(name, writer, s);
  if (const int16_t c = writer.Close()) DoneBut(name, c);
  return 0;
}

int Add(const Args& args) {
  if (args.size() != 2) return UsageError("add NAME FILE");
  const std::string& name = args[0];
  // A record is read whole before the file is opened; no record comes near 16 MB.
  pc::Result<std::vector<uint8_t>> read =
      ReadInputFile(args[1], 16u << 20, "any record (at most 16 MB)");
  if (!read.ok()) {
    std::cerr << "zimtool: " << read.status().message() << "\n";
    return 1;
  }
  const std::vector<uint8_t> bytes = std::move(read).value();
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  store::KeyedFileWriter writer;
  if (const int16_t s = writer.Open(name)) return Fail(name, s);
  if (bytes.size() > static_cast<size_t>(writer.RecordLength())) {
    std::cerr << "zimtool: " << args[1] << ": " << bytes.size() << " bytes, the records of " << name
              << " hold " << writer.RecordLength() << "\n";
    return 1;
  }
  store::RecordRef ref = 0;
  if (const int16_t s = writer.AddRecord(bytes, ref)) {
    const int code = WriterFail(name, writer, s);
    if (code != 0) return code;
  } else if (const int16_t c = writer.Close()) {
    DoneBut(name, c);
  }
  std::cout << ref << "\n";
  return 0;
}

int Check(const Args& args) {
  if (args.size() != 1) return UsageError("check NAME");
  const std::string& name = args[0];
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  // The engine's own open first: a journal left behind means the files are not what they will
  // be after the next writable open, and the engine refuses headers it cannot use.
  // Its handle stays open while the checker reads: its shared lock keeps writers out.
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  const int16_t open_error = store::StoreOk ? 0 : store::StoreError;
  if (open_error == store::status::kJournalOnReadOnly || store::IsInUse(open_error))
    return Fail(name, open_error);
  store::KeyedFileSummary summary;
  std::vector<std::string> faults;
  const int16_t checked = store::CheckKeyedFile(name, summary, faults);
  if (file != nullptr) store::CloseKeyedFile(file);
  if (checked != 0) return Fail(name, checked);
  if (open_error != 0) {
    faults.insert(faults.begin(), std::string("the engine refuses to open it: ") +
                                      std::to_string(open_error) + " " +
                                      store::StatusText(open_error));
  }
  if (faults.empty()) {
    std::cout << "ok\n";
    return 0;
  }
  for (const std::string& fault : faults) std::cout << fault << "\n";
  return 1;
}

int Recover(const Args& args) {
  if (args.size() != 1) return UsageError("recover NAME");
  const std::string& name = args[0];
  EngineScope engine(Options().heap_reserve, Options().expanded_buffers);
  if (!engine.ok()) return 1;
  const store::FileNames names = store::DeriveFileNames(name);
  store::RecoveryReport report;
  const int16_t result = store::RecoverKeyedFile(name, report);
  const store::JournalSummary& journal = report.journal;
  if (!report.journal_inspected) return Fail(name, result);  // the file could not be had
  using State = store::JournalSummary::State;
  const std::string images = std::to_string(journal.page_images) + " page images and " +
                             std::to_string(journal.header_images) + " header images";
  std::string found;
  switch (journal.state) {
    case State::kNone: found = "none"; break;
    case State::kEmpty: found = "empty"; break;
    case State::kTerminated:
      found = std::to_string(journal.size) + " bytes, terminated, no replay needed";
      break;
    case State::kComplete:
      found = std::to_string(journal.size) + " bytes, " + images + ", needs replay";
      break;
    case State::kUnfinished:
      found = std::to_string(journal.size) +
              " bytes, an update's journal that was never finished (the files were not touched): "
              "nothing to replay";
      break;
    case State::kCutOff:
      found = std::to_string(journal.size) + " bytes, cut off at byte " +
              std::to_string(journal.stop_offset) + " after " + images +
              ": those are replayed, the rest is dropped";
      break;
    case State::kBadRecord:
      found = std::to_string(journal.size) + " bytes, a record the replay refuses at byte " +
              std::to_string(journal.stop_offset);
      break;
  }
  const bool needs_replay = journal.state == State::kComplete || journal.state == State::kCutOff;
  std::cout << "journal " << names.journal << ": " << found << "\n";
  if (result != 0 && result != store::writer_status::kDamaged) return Fail(name, result);
  if (needs_replay) std::cout << "replayed\n";
  if (journal.state != State::kNone) std::cout << "journal removed\n";
  if (report.data_slots_cut > 0) {
    std::cout << "gave back " << report.data_slots_cut << " record slots at the end of "
              << names.data << " (neither in use nor free)\n";
  }
  if (report.index_groups_cut > 0) {
    std::cout << "gave back " << report.index_groups_cut << " page groups at the end of "
              << names.index << " (no tree or free chain used them)\n";
  }
  if (report.pages_freed > 0) {
    std::cout << "put " << report.pages_freed
              << (report.pages_freed == 1 ? " loose index page on its free chain\n"
                                          : " loose index pages on their free chains\n");
  }
  for (const std::string& line : report.counts_set) std::cout << "set " << line << "\n";
  if (result == 0) return 0;
  std::cout << "left as it is: faults recover does not mend (a damaged tree or free chain)\n";
  for (const std::string& line : report.faults_left) std::cout << line << "\n";
  return 1;
}

// Options in front of a keyed-file command, e.g. "zimtool --ems-buffers 8 --min-pool keys F 1":
// --ems-buffers N puts up to N page buffers in expanded memory, from a driver with the number of
// free pages given by ZIM_EMS_PAGES; --min-pool builds the minimum pool of 8 buffers (the ones
// in expanded memory counted first), so a walk has to re-read evicted pages.
int PoolOptions(const std::string& first, const Args& args) {
  Args rest(args);
  rest.insert(rest.begin(), first);
  size_t i = 0;
  while (i < rest.size() && rest[i].rfind("--", 0) == 0) {
    if (rest[i] == "--min-pool") {
      Options().heap_reserve = (1 << 30) + pc::kProgramHeapReserve;
      ++i;
    } else if (rest[i] == "--ems-buffers") {
      const auto n = i + 1 < rest.size() ? ParseInteger(rest[i + 1]) : std::nullopt;
      if (!n || *n < 0 || *n > 65535)
        return UsageError("--ems-buffers N: N is a number of page buffers from 0 to 65535");
      pc::Settings settings;
      if (!pc::ReadSetting(pc::HostEnvironment(), "ZIM_EMS_PAGES", settings).ok() ||
          !settings.ems_pages) {
        return UsageError(
            "--ems-buffers needs ZIM_EMS_PAGES=N, the free 16 KB pages of the expanded-memory "
            "driver (0 to 32767)");
      }
      pc::InstallEmsDriver(*settings.ems_pages);
      store::EmsHeapSetUp(0);
      Options().expanded_buffers = static_cast<uint16_t>(*n);
      i += 2;
    } else {
      return UsageError("unknown option \"" + rest[i] + "\"");
    }
  }
  if (i == rest.size()) return UsageError("--ems-buffers N | --min-pool ... COMMAND ARGS...");
  for (const Command& c : Commands()) {
    if (rest[i] == c.name && c.name[0] != '-')
      return c.run(Args(rest.begin() + long(i) + 1, rest.end()));
  }
  return UsageError("unknown command \"" + rest[i] + "\"");
}

// Every keyed-file command takes NAME first. A name whose file names would be cut to the 64
// characters DOS names allow, or that the naming rules would turn into another name (a blank,
// a drive letter), is refused before anything else, with the reason.
template <CommandFn run>
int Named(const Args& args) {
  if (!args.empty()) {
    if (const std::string problem = store::NameArgumentProblem(args[0]); !problem.empty()) {
      return UsageError(args[0] + ": " + problem);
    }
  }
  return run(args);
}

int Lookup(const Args& a) { return Find(a, false); }
int Seek(const Args& a) { return Find(a, true); }
int Insert(const Args& a) { return ChangeKey(a, true); }
int Delete(const Args& a) { return ChangeKey(a, false); }

const CommandRegistration kCommands[] = {
    CommandRegistration({"--ems-buffers",
                         "--ems-buffers N COMMAND ...   a keyed-file command with up to N page "
                         "buffers in expanded memory (needs ZIM_EMS_PAGES)",
                         [](const Args& a) { return PoolOptions("--ems-buffers", a); }}),
    CommandRegistration(
        {"--min-pool",
         "--min-pool COMMAND ...   a keyed-file command with the minimum pool of 8 page buffers",
         [](const Args& a) { return PoolOptions("--min-pool", a); }}),
    CommandRegistration({"create", "create NAME RECLEN [KEYLEN[:dup] ...]", Named<Create>}),
    CommandRegistration({"info", "info NAME", Named<Info>}),
    CommandRegistration({"keys", "keys NAME K [--reverse]", Named<Keys>}),
    CommandRegistration({"lookup", "lookup NAME K KEY", Named<Lookup>}),
    CommandRegistration({"seek", "seek NAME K KEY", Named<Seek>}),
    CommandRegistration({"record", "record NAME N", Named<Record>}),
    CommandRegistration({"insert", "insert NAME K KEY REF", Named<Insert>}),
    CommandRegistration({"delete", "delete NAME K KEY REF", Named<Delete>}),
    CommandRegistration({"add", "add NAME FILE", Named<Add>}),
    CommandRegistration({"check", "check NAME", Named<Check>}),
    CommandRegistration({"recover", "recover NAME", Named<Recover>}),
};

}  // namespace
}  // namespace zimtool
