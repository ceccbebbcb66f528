// The manual pages, the bash completion and the desktop launcher against the programs as built.
//
// The pages are compared with the usage texts form by form: every line of `zimtool --help` is
// an entry of zimtool(1)'s COMMANDS (and nothing else is), the first line of zimclock's and
// zimshow's usage is their page's synopsis, and the settings the pages name are exactly the
// platform's. A command, subcommand or option added to a usage text and not to its page (or
// the other way round) fails here with the form named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFileText;
using testrun::RunResult;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Collapse(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const std::string kBin = ZIM_BINARY_DIR;
const fs::path kPages = fs::path(ZIM_SOURCE_DIR) / "dist" / "man";

// The forms of `zimtool --help`: each line "  zimtool FORM   description" without "zimtool "
// and without the description, which follows two or more blanks.
std::vector<std::string> ZimtoolUsageForms(const fs::path& scratch) {
  const RunResult r = testrun::Run(testrun::kZimtool, {"--help"}, {.folder = scratch});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> forms;
  for (const std::string& line : Lines(r.out)) {
    const std::string prefix = "  zimtool ";
    if (line.rfind(prefix, 0) != 0) continue;
    std::string form = line.substr(prefix.size());
    form = form.substr(0, form.find("  "));
    forms.push_back(Collapse(form));
  }
  return forms;
}

// scdoc's markup taken off a line: * for bold, _ for underline at the edges of words (an
// underscore inside a word, as in ZIM_SCALE, is the character itself), \ escapes.
std::string PlainText(const std::string& line) {
  std::string out;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      out += line[++i];
    } else if (c == '*') {
      continue;
    } else if (c == '_' &&
               (i == 0 || i + 1 == line.size() || !word(line[i - 1]) || !word(line[i + 1]))) {
      continue;
    } else {
      out += c;
    }
  }
  return Collapse(out);
}

// The lines of section `heading` ("# COMMANDS") of a page's scdoc source.
std::vector<std::string> Section(const std::string& page, const std::string& heading) {
  std::vector<std::string> lines;
  bool in = false, literal = false;
  for (const std::string& line : Lines(page)) {
    if (line.rfind("```", 0) == 0) literal = !literal;
    if (!literal && line.rfind("# ", 0) == 0) {
      in = line == heading;
      continue;
    }
    if (in) lines.push_back(line);
  }
  return lines;
}

// The entries of a section that begin with `program` (in bold), as plain text after it, with
// whether an indented description follows each.
struct Entry {
  std::string form;
  bool described = false;
};
std::vector<Entry> Entries(const std::vector<std::string>& section, const std::string& program) {
  std::vector<Entry> out;
  for (size_t i = 0; i < section.size(); ++i) {
    if (section[i].rfind("*" + program, 0) != 0) continue;
    std::string form = PlainText(section[i]);
    form = form == program ? "" : form.substr(program.size() + 1);
    out.push_back({form, i + 1 < section.size() && section[i + 1].rfind("\t", 0) == 0 &&
                             section[i + 1].size() > 1});
  }
  return out;
}

std::string Listed(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += "\n  " + s;
  return out;
}

class DistTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  testdir::TempDir temp_{"zim_dist"};
  const fs::path& dir_ = temp_.path();
};

TEST_F(DistTest, ZimtoolPageHasAnEntryForEveryFormOfTheUsageAndNoOther) {
  const std::vector<std::string> forms = ZimtoolUsageForms(dir_);
  ASSERT_GT(forms.size(), 20u) << "zimtool --help no longer lists its forms one a line";
  const std::set<std::string> usage(forms.begin(), forms.end());

  const std::string page = ReadFileText(kPages / "zimtool.1.scd");
  std::set<std::string> documented;
  for (const Entry& e : Entries(Section(page, "# COMMANDS"), "zimtool")) {
    EXPECT_TRUE(e.described) << "zimtool(1): the entry \"zimtool " << e.form
                             << "\" has no indented description below it";
    documented.insert(e.form);
  }
  std::set<std::string> missing, stale;
  std::set_difference(usage.begin(), usage.end(), documented.begin(), documented.end(),
                      std::inserter(missing, missing.end()));
  std::set_difference(documented.begin(), documented.end(), usage.begin(), usage.end(),
                      std::inserter(stale, stale.end()));
  EXPECT_TRUE(missing.empty()) << "forms of `zimtool --help` without an entry in the COMMANDS of "
                                  "dist/man/zimtool.1.scd (write them as *zimtool WORDS* _ARG_):"
                               << Listed(missing);
  EXPECT_TRUE(stale.empty()) << "entries of dist/man/zimtool.1.scd that `zimtool --help` does "
                                "not list:"
                             << Listed(stale);
}

TEST_F(DistTest, ClockAndShowPagesHaveTheUsageLineAsSynopsis) {
  for (const std::string program : {"zimclock", "zimshow"}) {
    SCOPED_TRACE(program);
    const RunResult r = testrun::Run(program == "zimclock" ? testrun::kZimclock : testrun::kZimshow,
                                     {"--help"}, {.folder = dir_});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string first = Lines(r.out).empty() ? "" : Lines(r.out)[0];
    const std::string prefix = "usage: " + program;
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const std::string usage = Collapse(first.substr(std::min(first.size(), prefix.size() + 1)));

    const std::string page = ReadFileText(kPages / (program + ".1.scd"));
    std::set<std::string> synopsis;
    for (const Entry& e : Entries(Section(page, "# SYNOPSIS"), program)) synopsis.insert(e.form);
    EXPECT_EQ(synopsis, (std::set<std::string>{usage, "--help"}))
        << "the SYNOPSIS of dist/man/" << program << ".1.scd against `" << program << " --help`: \""
        << first << "\"";
  }
}

TEST_F(DistTest, PagesNameTheSettingsOfThePlatform) {
  const std::vector<std::string> known_list = pc::KnownSettings();
  const std::set<std::string> known(known_list.begin(), known_list.end());
  const std::regex setting("ZIM_[A-Z][A-Z_]*[A-Z]");
  struct Case {
    const char* page;
    bool all;  // the page lists every setting
  };
  for (const Case& c :
       {Case{"zimclock.1.scd", true}, Case{"zimshow.1.scd", true}, Case{"zimtool.1.scd", false}}) {
    SCOPED_TRACE(c.page);
    const std::string page = ReadFileText(kPages / c.page);
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), setting);
         it != std::sregex_iterator(); ++it) {
      named.insert(it->str());
    }
    std::set<std::string> unknown, missing;
    std::set_difference(named.begin(), named.end(), known.begin(), known.end(),
                        std::inserter(unknown, unknown.end()));
    EXPECT_TRUE(unknown.empty()) << "named but not settings:" << Listed(unknown);
    if (c.all) {
      std::set_difference(known.begin(), known.end(), named.begin(), named.end(),
                          std::inserter(missing, missing.end()));
      EXPECT_TRUE(missing.empty()) << "settings the page does not name:" << Listed(missing);
    }
  }
}

// What the completion offers for the words after `zimtool` (the last one being completed), in
// `folder`.
std::set<std::string> Complete(const fs::path& folder, const fs::path& scratch,
                               const std::string& program, const std::vector<std::string>& words) {
  std::string array = "'" + program + "'";
  for (const std::string& w : words) array += " '" + w + "'";
  const std::string function =
      program.find("zimshow") != std::string::npos ? "_zimshow" : "_zimtool";
  WriteText(scratch / "complete.sh", "source '" ZIM_SOURCE_DIR
                                     "/dist/zimtool.bash-completion'\n"
                                     "COMP_WORDS=(" +
                                         array + ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
                                         function + "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
  const RunResult r = testrun::RunShell(
      "PATH=" + testrun::Quoted(fs::path(testrun::kZimtool).parent_path().string()) +
          ":\"$PATH\" bash " + testrun::Quoted((scratch / "complete.sh").string()),
      {.folder = folder});
  EXPECT_EQ(r.code, 0) << r.err;
  std::set<std::string> out;
  for (const std::string& line : Lines(r.out)) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

std::vector<std::string> Words(const std::string& form) {
  std::vector<std::string> words;
  std::istringstream in(form);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST_F(DistTest, CompletionOffersTheCommandsOfTheUsageAndThePictureNames) {
  const std::string zimtool = testrun::kZimtool;
  const std::regex literal("[a-z][a-z0-9-]*");
  std::set<std::string> commands = {"--help"};
  std::map<std::string, std::set<std::string>> subcommands;
  for (const std::string& form : ZimtoolUsageForms(dir_)) {
    const std::vector<std::string> w = Words(form);
    commands.insert(w[0]);
    if (w.size() > 1 && std::regex_match(w[1], literal)) subcommands[w[0]].insert(w[1]);
  }
  EXPECT_EQ(Complete(dir_, dir_, zimtool, {""}), commands);
  ASSERT_TRUE(subcommands.count("picture"));
  for (const auto& [command, subs] : subcommands) {
    EXPECT_EQ(Complete(dir_, dir_, zimtool, {command, ""}), subs) << command;
  }

  // Picture names, for the picture commands and for zimshow, from the store in the folder.
  const fs::path station = dir_ / "station";
  fs::create_directory(station);
  for (const char* name : {"ZIM20107.DAT", "ZIM20107.DIX"}) {
    fs::copy_file(kBin + "/demo/" + name, station / name);
  }
  const RunResult list = testrun::Run(zimtool, {"picture", "list"}, {.folder = station});
  ASSERT_EQ(list.code, 0) << list.err;
  std::set<std::string> pictures;
  for (const std::string& line : Lines(list.out)) {
    const std::vector<std::string> w = Words(line);
    if (w.size() >= 6 && w[0] != "NAME") pictures.insert(w[0]);
  }
  ASSERT_TRUE(pictures.count("UHR"));
  EXPECT_EQ(Complete(station, dir_, zimtool, {"picture", "export", ""}), pictures);
  EXPECT_EQ(Complete(station, dir_, zimtool, {"picture", "render", "U"}),
            std::set<std::string>{"UHR"});
  std::set<std::string> shown = pictures;
  shown.insert("--help");
  EXPECT_EQ(Complete(station, dir_, testrun::kZimshow, {""}), shown);
  EXPECT_EQ(Complete(station, dir_, zimtool, {"zones", "set", "--pc-clock", ""}),
            (std::set<std::string>{"local", "utc"}));
}

// The desktop entry's launcher, run as a user with a home folder of its own.
class LauncherTest : public DistTest {
 protected:
  RunResult Launch() {
    // The clock writes a snapshot into the folder it runs in, then ends.
    WriteText(dir_ / "script", "1 snapshot shot.png\n2 key x\n");
    const char* path = std::getenv("PATH");
    return testrun::Run(ZIM_LAUNCHER_BUILD, {},
                        {.folder = dir_,
                         .env = {{"PATH", path ? path : ""},
                                 {"HOME", home_.string()},
                                 {"ZIM_FRONTEND", "headless"},
                                 {"ZIM_SCRIPT", (dir_ / "script").string()}},
                         .clean_env = true});
  }
  void SetFolder(const std::string& line) {
    fs::create_directories(home_ / ".config" / "zimclock");
    WriteText(home_ / ".config" / "zimclock" / "station-folder", line);
  }
  fs::path home_ = dir_ / "home";
};

TEST_F(LauncherTest, FirstStartMakesTheStationFolderLaterOnesKeepIt) {
  fs::create_directory(home_);
  const fs::path folder = home_ / ".local" / "share" / "zimclock";
  RunResult r = Launch();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(folder / "ZIM20107.DAT"));
  EXPECT_TRUE(fs::exists(folder / "shot.png")) << "the clock did not run in " << folder;

  WriteText(folder / "ZIMTIME.DAT", "A=3\nB=-3\n");
  fs::remove(folder / "shot.png");
  r = Launch();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileText(folder / "ZIMTIME.DAT"), "A=3\nB=-3\n");
  EXPECT_TRUE(fs::exists(folder / "shot.png"));
}

TEST_F(LauncherTest, TheFolderTheUserSet) {
  struct Case {
    const char* line;    // the first line of station-folder
    const char* folder;  // where the clock runs, under the home folder
  };
  for (const Case& c : {Case{"station\n", "station"}, Case{"~/radio/shack", "radio/shack"}}) {
    SCOPED_TRACE(c.line);
    fs::remove_all(home_);
    SetFolder(c.line);
    const RunResult r = Launch();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(home_ / c.folder / "shot.png")) << r.out << r.err;
    EXPECT_FALSE(fs::exists(home_ / ".local" / "share" / "zimclock"));
  }
  // An absolute path, and one whose folder holds a file init would write: refused, kept as it is.
  fs::remove_all(home_);
  const fs::path own = dir_ / "own";
  fs::create_directories(own);
  WriteText(own / "ZIMTIME.DAT", "A=1\n");
  SetFolder(own.string() + "\n");
  RunResult r = Launch();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, ::testing::HasSubstr("cannot make the station folder " + own.string()));
  EXPECT_THAT(r.err, ::testing::HasSubstr("ZIMTIME.DAT"));
  EXPECT_EQ(ReadFileText(own / "ZIMTIME.DAT"), "A=1\n");
  EXPECT_FALSE(fs::exists(own / "ZIM20107.DAT"));

  SetFolder("\n");
  r = Launch();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, ::testing::HasSubstr("names no folder"));
}

}  // namespace
