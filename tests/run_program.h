#pragma once
// The programs of this build run as a user runs them, for the tests that check them from outside:
// a program with its arguments, in a working folder, with settings added to (or taken out of) its
// environment, text on its standard input, and its exit code, standard output and standard error
// captured. `Run` waits for the program; `Running` starts it and leaves the test free to do other
// things beside it (watch its output, send it a signal, hold a file it wants) until `Wait`.
// `RunShell` runs a line of /bin/sh, for tests that need the shell's own means: several programs
// at once (`&`), `ulimit`, `timeout`, redirections.
//
// The captured output goes to files in a temporary folder of the run's own, never into the working
// folder, so a test can check that the folder holds only what the program made. Each program is
// found by the path the build gave it (ZIM_ZIMTOOL, ZIM_ZIMCLOCK, ZIM_ZIMSHOW, set for every test).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace testrun {

inline const std::string kZimtool = ZIM_ZIMTOOL;
inline const std::string kZimclock = ZIM_ZIMCLOCK;
inline const std::string kZimshow = ZIM_ZIMSHOW;

struct RunOptions {
  std::filesystem::path folder{};            // the working folder; empty: the test's own
  std::map<std::string, std::string> env{};  // set in the program's environment
  std::vector<std::string> unset{};          // taken out of it
  bool clean_env = false;                    // start from an empty environment, not the test's
  std::string input{};                       // the program's standard input
  bool keep_input_open = false;              // standard input ends only once the program has ended
  rlim_t file_size_limit = 0;  // the largest file the program may write (`ulimit -f`); 0: any
  // A program still running after this long is killed and the test fails: a guard against a
  // hang, not a check of timing. 0: wait as long as it takes.
  int give_up_seconds = 0;
};

struct RunResult {
  int code = -1;  // the exit code; 128 + the signal when a signal ended the program
  std::string out, err;
};

// `text` as one word of /bin/sh.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Running {
 public:
  Running(const std::string& program, const std::vector<std::string>& args,
          const RunOptions& options = {})
      : program_(program), give_up_seconds_(options.give_up_seconds) {
    // Everything the child needs is made before fork: after it, only calls safe there.
    std::vector<std::string> env_text;
    if (!options.clean_env) {
      for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = options.env.count(name) != 0;
        for (const std::string& u : options.unset) dropped |= u == name;
        if (!dropped) env_text.push_back(entry);
      }
    }
    for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string out = (files_ / "out").string(), err = (files_ / "err").string();
    const std::string folder = options.folder.string();
    const rlimit limit{options.file_size_limit, options.file_size_limit};

    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for " << program;
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(120);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (o < 0 || e < 0 || dup2(in[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
      if (options.file_size_limit != 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
      execvpe(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    input_ = in[1];
    if (pid_ < 0) {
      ADD_FAILURE() << "cannot start " << program;
      return;
    }
    if (!options.input.empty()) WriteInput(options.input);
    if (!options.keep_input_open) CloseInput();
  }
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseInput();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // What the program has written to its standard output so far.
  std::string OutputSoFar() const { return testfiles::ReadFileText(files_ / "out"); }
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

  RunResult Wait() {
    RunResult r;
    if (pid_ <= 0) return r;
    int status = 0;
    if (give_up_seconds_ > 0) {
      const auto give_up =
          std::chrono::steady_clock::now() + std::chrono::seconds(give_up_seconds_);
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          ADD_FAILURE() << program_ << " hung";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else {
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    CloseInput();
    r.code = WIFEXITED(status)     ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : -1;
    r.out = testfiles::ReadFileText(files_ / "out");
    r.err = testfiles::ReadFileText(files_ / "err");
    return r;
  }

 private:
  // A program that ends without reading all of its input must not end the test with SIGPIPE:
  // the signal is held back while writing and a pending one taken away.
  void WriteInput(const std::string& input) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    for (size_t done = 0; done < input.size();) {
      const ssize_t n = write(input_, input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the program ended without reading it all
      done += static_cast<size_t>(n);
    }
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  testdir::TempDir files_{"zim_output"};  // the captured output
  std::string program_;
  int give_up_seconds_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// `program` (a path, or a name looked up in PATH) with `args`; waits for it to end.
inline RunResult Run(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {}) {
  return Running(program, args, options).Wait();
}

// A line of /bin/sh.
inline RunResult RunShell(const std::string& line, const RunOptions& options = {}) {
  return Run("/bin/sh", {"-c", line}, options);
}

// A copy of `program` in `folder` that every user may run, for the tests that run a program as
// another user: a build inside a folder only its owner may enter (a checkout in /root, say) cannot
// be run by anyone else where it stands. The caller lets the others enter `folder`.
inline std::string CopyForEveryUser(const std::string& program,
                                    const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path copy = folder / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy.string();
}

// zimtool with `args` as shell words, in `folder`; `prefix` is shell text before it (a setting,
// `timeout 20`, `ulimit -v 100000 &&`, a command that runs it as another user).
inline RunResult RunZimtool(const std::filesystem::path& folder, const std::string& args,
                            const std::string& prefix = "") {
  return RunShell(prefix + " " + Quoted(kZimtool) + " " + args, {.folder = folder});
}

}  // namespace testrun
