#pragma once
// Runs the built zimtool as a user does, in a given folder, for the tests of its commands. The
// command's output goes to files beside the folder's contents (`out_dir`), so a test can check
// that the folder itself holds only what the command made.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zimtool_test {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  int code = -1;
  std::string out, err;
};

// `args` are shell words after "zimtool"; `prefix`, shell text before it (a variable of the
// environment, `timeout 20`, `ulimit -v 100000 &&`, a command that runs it as another user).
inline RunResult RunZimtoolWith(const std::filesystem::path& folder, const std::string& prefix,
                                const std::string& args, const std::filesystem::path& out_dir) {
  const std::string out = (out_dir / "zimtool.out").string();
  const std::string err = (out_dir / "zimtool.err").string();
  const std::string rc = (out_dir / "zimtool.rc").string();
  const std::string cmd = "cd '" + folder.string() + "' && " + prefix + " '" ZIM_BINARY_DIR
                          "/tools/zimtool' " + args + " > '" + out + "' 2> '" + err +
                          "'; echo $? > '" + rc + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return {std::atoi(ReadText(rc).c_str()), ReadText(out), ReadText(err)};
}

inline RunResult RunZimtool(const std::filesystem::path& folder, const std::string& args,
                            const std::filesystem::path& out_dir) {
  return RunZimtoolWith(folder, "", args, out_dir);
}

}  // namespace zimtool_test
