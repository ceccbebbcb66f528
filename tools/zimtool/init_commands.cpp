// zimtool init [FOLDER] [--demo] [--data DIR]: makes a station folder (the current one by
// default) with the bundled keyed files (pictures, prefix file, map positions), a log of its own
// and a ZIMTIME.DAT for this host: zone A the PC clock's local time, zone B UTC (what
// `zones set --a local --b UTC` writes). The log is empty (record 1, the own station, holds no
// call and no locator yet) for the operator's own contacts; with --demo it is the bundled demo
// station's log with its contacts.
//
// A folder that already holds any of these files is refused as a whole: init never replaces
// what a user has, and a folder is either made complete or left as it was. Every file is written
// under a fresh name first and put into place with a hard link, which fails rather than replaces
// when a file of that name has appeared meanwhile.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <system_error>

#include <stdlib.h>

#include "display/picture_store.h"
#include "maps/station_layout.h"
#include "platform/program_command.h"
#include "tools/pictures/stored_pictures.h"
#include "tools/station/station_writer.h"
#include "tools/zimtool/command.h"
#include "tools/zimtool/engine_scope.h"
#include "tools/zimtool/zone_file.h"

namespace zimtool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kZoneFile = "ZIMTIME.DAT";
constexpr const char* kLogData = "ZIMLOG.DAT";
constexpr const char* kLogIndex = "ZIMLOG.DIX";

// Where the bundled files are: beside an installed zimtool (PREFIX/bin -> PREFIX/share/zimclock)
// or in the build tree (build/tools -> build/demo).
std::vector<fs::path> DataFolderCandidates() {
  std::vector<fs::path> out;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return out;
  const fs::path bin = exe.parent_path();
  out.push_back(bin.parent_path() / "share" / "zimclock");
  out.push_back(bin.parent_path() / "demo");
  return out;
}

// The keyed files of a data folder: every NAME.DAT that has its NAME.DIX beside it.
std::vector<std::string> BundledFiles(const fs::path& data) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(data, ec)) {
    if (!e.is_regular_file(ec) || e.path().extension() != ".DAT") continue;
    fs::path index = e.path();
    index.replace_extension(".DIX");
    if (!fs::is_regular_file(index, ec)) continue;
    names.push_back(e.path().filename().string());
    names.push_back(index.filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

pc::Result<fs::path> FindDataFolder(const std::string& given) {
  if (!given.empty()) {
    if (BundledFiles(given).empty()) {
      return pc::Failure("no keyed files (NAME.DAT with NAME.DIX) in the data folder " + given);
    }
    return fs::path(given);
  }
  for (const fs::path& candidate : DataFolderCandidates()) {
    if (!BundledFiles(candidate).empty()) return candidate;
  }
  return pc::Failure(
      "cannot find the bundled data (looked beside this zimtool for share/zimclock "
      "and demo); give it with --data DIR");
}

std::string FreshName(const fs::path& folder, const std::string& name) {
  std::random_device random;
  return (folder / ("." + name + "." + std::to_string(random()) + ".init")).string();
}

// Writes `bytes` under a fresh name in `folder`, created exclusively, and returns that name.
pc::Result<std::string> WriteFresh(const fs::path& folder, const std::string& name,
                                   const std::string& bytes) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string temp = FreshName(folder, name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(temp, ec))) continue;
    // "x" opens with O_EXCL: nothing planted under the fresh name is followed or reused.
    std::FILE* f = std::fopen(temp.c_str(), "wbx");
    if (!f) {
      if (errno == EEXIST) continue;
      return pc::Failure("cannot write in " + folder.string() + ": " + std::strerror(errno));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
      const pc::Status failed = pc::Failure("cannot write " + temp + ": " + std::strerror(errno));
      fs::remove(temp, ec);
      return failed;
    }
    return temp;
  }
  return pc::Failure("cannot find a fresh file name in " + folder.string());
}

pc::Result<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return pc::Failure("cannot read " + path.string());
  std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) return pc::Failure("cannot read " + path.string());
  return bytes;
}

// The two files of a new empty log: record 1, the own station, with no call and no locator,
// and its entries in the twelve indexes. The station writer makes them in a scratch folder of
// this program's own, as it makes every log; their bytes are then placed like the bundled files.
struct LogFileBytes {
  std::string data, index;
};
pc::Result<LogFileBytes> EmptyLogFiles() {
  std::string pattern = (fs::temp_directory_path() / "zimtool-init-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return pc::Failure("cannot make a scratch folder for the new log: " +
                       std::string(std::strerror(errno)));
  }
  const fs::path scratch = pattern;
  const std::string name = (scratch / "ZIMLOG").string();
  const pc::Status made = ReplaceStationFile(
      StationFileKind::kLog,
      [](store::KeyedFileWriter& w) {
        // Number 0, as the imports give the own station: the contacts count from 1.
        return AddLogRecord(w, LogRecord{});
      },
      nullptr, name);
  pc::Result<LogFileBytes> files = pc::Failure("cannot make the new log: " + made.message());
  if (made.ok()) {
    pc::Result<std::string> data = ReadWhole(name + ".DAT");
    pc::Result<std::string> index =
        data.ok() ? ReadWhole(name + ".DIX") : pc::Result<std::string>(data.status());
    if (!index.ok()) {
      files = pc::Failure("cannot make the new log: " + index.status().message());
    } else {
      files = LogFileBytes{std::move(data).value(), std::move(index).value()};
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return files;
}

constexpr const char* kPictureStore = "ZIM20107";

// Whether `store` is a picture store without a single picture, as zimclock and zimshow make one
// where a folder has none: it is no user's, and init fills it instead of refusing the folder.
bool HoldsNoPictures(const std::string& store) {
  std::error_code ec;
  for (const char* ext : {".DAT", ".DIX"}) {
    if (!fs::is_regular_file(fs::symlink_status(store + ext, ec))) return false;
  }
  if (fs::exists(fs::symlink_status(store + ".DIA", ec))) return false;
  if (!OpenPictureStoreNamed(store, true)) return false;
  const pc::Result<std::vector<std::string>> names = ListPictureNames();
  ClosePictureStore();
  return names.ok() && names->empty();
}

// Every picture of the bundled store `from` into the empty store `to`, in one transaction of
// the store's writer (which has the store to itself meanwhile); gives the count of pictures added.
pc::Result<size_t> FillPictureStore(const std::string& from, const std::string& to) {
  if (!OpenPictureStoreNamed(from, true)) {
    return pc::Failure("cannot open the bundled picture store " + from);
  }
  const pc::Result<std::vector<std::string>> names = ListPictureNames();
  std::vector<PictureFile> pictures;
  pc::Status read = names.status();
  for (const std::string& name : names.ok() ? *names : std::vector<std::string>()) {
    pc::Result<StoredPicture> picture = ReadStoredPicture(name);
    if (!picture.ok()) {
      read = picture.status();
      break;
    }
    pictures.push_back({name, std::move(picture->file)});
  }
  ClosePictureStore();
  if (!read.ok()) return read;
  // A picture another program stored since the store was found empty stays as it is.
  size_t count = 0;
  if (pc::Status added = AddMissingPictures(to, pictures, count); !added.ok()) return added;
  return count;
}

int Init(const Args& args) {
  std::string folder_arg, data_arg;
  bool demo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--demo") {
      demo = true;
    } else if (args[i] == "--data") {
      if (i + 1 >= args.size()) return UsageError("--data needs a folder");
      data_arg = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return UsageError("init: unknown option \"" + args[i] + "\"");
    } else if (folder_arg.empty()) {
      folder_arg = args[i];
    } else {
      return UsageError("init takes one folder");
    }
  }
  const fs::path folder = folder_arg.empty() ? fs::path(".") : fs::path(folder_arg);

  const pc::Result<fs::path> found = FindDataFolder(data_arg);
  if (!found.ok()) {
    std::cerr << "zimtool: " << found.status().message() << "\n";
    return 1;
  }
  const fs::path& data = *found;
  std::vector<std::string> files = BundledFiles(data);
  // The log is the folder's own unless the demo station is asked for.
  if (!demo) {
    std::erase_if(files, [](const std::string& f) { return f == kLogData || f == kLogIndex; });
    files.push_back(kLogData);
    files.push_back(kLogIndex);
    std::sort(files.begin(), files.end());
  } else if (std::find(files.begin(), files.end(), kLogData) == files.end()) {
    std::cerr << "zimtool: the bundled data in " << data.string()
              << " holds no demo log (ZIMLOG.DAT, ZIMLOG.DIX)\n";
    return 1;
  }

  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    std::cerr << "zimtool: " << folder.string() << " exists and is not a folder\n";
    return 1;
  }
  EngineScope engine;
  if (!engine.ok()) return 1;
  // A picture store without pictures (what the clock leaves in a folder that had none) is
  // filled with the bundled pictures rather than counted as the user's.
  const std::string store = (folder / kPictureStore).string();
  const bool fill_store = HoldsNoPictures(store);
  if (fill_store) {
    std::erase_if(files, [](const std::string& f) { return fs::path(f).stem() == kPictureStore; });
  }
  std::vector<std::string> present;
  for (const std::string& name : files) {
    if (fs::exists(fs::symlink_status(folder / name, ec))) present.push_back(name);
  }
  if (fs::exists(fs::symlink_status(folder / kZoneFile, ec))) present.push_back(kZoneFile);
  // A journal of a store we would place means somebody's store lived here.
  for (const std::string& name : files) {
    fs::path journal = folder / name;
    journal.replace_extension(".DIA");
    if (fs::exists(fs::symlink_status(journal, ec))) present.push_back(journal.filename());
  }
  if (!present.empty()) {
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    std::cerr << "zimtool: " << folder.string() << " is already a station folder (it holds";
    for (const std::string& name : present) std::cerr << " " << name;
    std::cerr << "); init changes nothing there\n";
    return 1;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    std::cerr << "zimtool: cannot make the folder " << folder.string() << ": " << ec.message()
              << "\n";
    return 1;
  }

  // Everything is written under fresh names first; only then are the files put in place.
  struct Placed {
    std::string temp, name;
  };
  std::vector<Placed> staged;
  auto discard = [&] {
    for (const Placed& p : staged) fs::remove(p.temp, ec);
  };
  // Zone A is the PC clock's local time, zone B UTC, as `zones set --a local --b UTC` makes it.
  const pc::Result<ZoneFilePlan> zone_plan = PlanZoneFile("local", "UTC", true, std::time(nullptr));
  if (!zone_plan.ok()) {
    std::cerr << "zimtool: " << zone_plan.status().message() << "\n";
    return 1;
  }
  LogFileBytes log;
  if (!demo) {
    pc::Result<LogFileBytes> empty_log = EmptyLogFiles();
    if (!empty_log.ok()) {
      std::cerr << "zimtool: " << empty_log.status().message() << "\n";
      return 1;
    }
    log = std::move(empty_log).value();
  }
  files.push_back(kZoneFile);
  for (const std::string& name : files) {
    pc::Result<std::string> bytes = std::string();
    if (name == kZoneFile) {
      bytes = zone_plan->text;
    } else if (!demo && name == kLogData) {
      bytes = log.data;
    } else if (!demo && name == kLogIndex) {
      bytes = log.index;
    } else {
      bytes = ReadWhole(data / name);
    }
    const pc::Result<std::string> temp =
        bytes.ok() ? WriteFresh(folder, name, *bytes) : bytes.status();
    if (!temp.ok()) {
      discard();
      std::cerr << "zimtool: " << temp.status().message() << "\n";
      return 1;
    }
    staged.push_back(Placed{*temp, name});
  }
  std::vector<std::string> linked;
  for (const Placed& p : staged) {
    fs::create_hard_link(p.temp, folder / p.name, ec);
    if (ec) {
      std::cerr << "zimtool: cannot place " << (folder / p.name).string() << ": " << ec.message()
                << "\n";
      for (const std::string& name : linked) fs::remove(folder / name, ec);
      discard();
      return 1;
    }
    linked.push_back(p.name);
  }
  discard();
  size_t filled = 0;
  if (fill_store) {
    const pc::Result<size_t> count = FillPictureStore((data / kPictureStore).string(), store);
    if (!count.ok()) {
      std::cerr << "zimtool: " << count.status().message() << "; nothing was made\n";
      for (const std::string& name : linked) fs::remove(folder / name, ec);
      return 1;
    }
    filled = *count;
  }

  std::cout << "made the station folder " << folder.string() << " from " << data.string() << ":";
  for (const std::string& name : files) std::cout << " " << name;
  std::cout << "\n";
  if (fill_store) {
    std::cout << "the empty picture store " << kPictureStore << " there now holds the " << filled
              << " bundled pictures\n";
  }
  std::cout << zone_plan->report;
  if (demo) {
    std::cout << "the log ZIMLOG is the demo station's, with its contacts\n";
  } else {
    std::cout << "the log ZIMLOG is empty; fill it with your log as your logging program exports "
                 "it: "
              << pc::ProgramCommand("zimtool")
              << " station import-adif FILE.adi --own LOCATOR --call CALL\n";
  }
  if (folder_arg.empty()) {
    std::cout << "start the clock here with: " << pc::ProgramCommand("zimclock") << "\n";
  } else {
    std::cout << "start the clock there with: cd " << pc::ShellWord(folder.string()) << " && "
              << pc::ProgramCommand("zimclock") << "\n";
  }
  return 0;
}

const CommandRegistration registration{
    {"init",
     "init [FOLDER] [--demo] [--data DIR]   a new station folder: the bundled pictures, "
     "prefix file and map positions, an empty log (--demo: the demo station's)",
     Init}};

}  // namespace
}  // namespace zimtool
