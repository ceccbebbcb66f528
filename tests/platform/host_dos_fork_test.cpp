// The host DOS table in a process that forks while another of its threads is asking for files
// to be written back (a test's second program is such a child): every child can still write
// back and end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "tests/temp_dir.h"

namespace {

TEST(HostDosFork, AChildWritesBackWhateverTheParentsFlushingThreadWasDoing) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own state does not survive forking a process with threads";
#endif
  testdir::TempDir dir("zim_dos_fork");
  pc::DosServices& dos = pc::HostDos();
  std::vector<pc::DosHandle> files;
  for (int i = 0; i < 64; ++i) {
    const std::string path = (dir / ("FILE" + std::to_string(i) + ".DAT")).string();
    pc::DosHandle h = pc::kNoDosHandle;
    ASSERT_EQ(dos.Create(path.c_str(), h), pc::dos_error::kNone);
    uint16_t done = 0;
    ASSERT_EQ(dos.Write(h, "data", 4, done), pc::dos_error::kNone);
    files.push_back(h);
  }
  const pc::DosHandle h = files[0];

  // A thread that keeps asking for one file after another, so that at most forks a request is
  // being taken in.
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    for (size_t i = 0; !stop; i = (i + 1) % files.size()) dos.StartWriteback(files[i]);
  });
  int hung = 0;
  for (int i = 0; i < 40; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      dos.StartWriteback(h);
      dos.Commit(h);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    // A guard against a child that never ends, not a timing: a sound child ends at once.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ++hung;
        break;
      }
      usleep(1000);
    }
  }
  stop = true;
  asker.join();
  for (const pc::DosHandle file : files) dos.Close(file);
  EXPECT_EQ(hung, 0) << "children that waited for good for a lock their parent's thread held";
}

}  // namespace
