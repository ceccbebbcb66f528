#include "platform/frontend/headless_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/exit_hooks.h"
#include "platform/frontend/terminal_keys.h"
#include "platform/machine_clock.h"

namespace pc {
namespace {

// After the last byte of input the program gets this long (platform time) to take the keys it
// was given before the close request turns every further read into Esc.
constexpr uint64_t kCloseGraceMs = 1000;
// A lone ESC is Esc once no further byte of a sequence has come for this long.
constexpr int kEscapeTimeoutMs = 50;

// Raw mode: keys one at a time without echo; Enter as CR, Ctrl-S/Ctrl-Q as keys. Ctrl-C still
// raises SIGINT, which ends the program through its normal shut-down.
void EnterRawMode() {
  static termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  AddExitHook("terminal mode", [] { tcsetattr(STDIN_FILENO, TCSANOW, &saved); });
}

}  // namespace

HeadlessFrontend::HeadlessFrontend(bool keys_from_stdin) : keys_from_stdin_(keys_from_stdin) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
}

HeadlessFrontend::~HeadlessFrontend() {
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void HeadlessFrontend::ProgramEnded() {
  ended_.store(true);
  if (wake_write_ >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_write_, &byte, 1);
  }
}

void HeadlessFrontend::Run() {
  if (keys_from_stdin_) {
    ReadKeys();
    return;
  }
  pollfd wake{wake_read_, POLLIN, 0};
  while (!ended_.load()) {
    if (poll(&wake, 1, wake_read_ >= 0 ? -1 : 100) < 0 && errno != EINTR) break;
  }
}

void HeadlessFrontend::ReadKeys() {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal) EnterRawMode();
  TerminalKeyDecoder decoder(terminal);
  std::vector<DosKey> keys;
  bool input_open = true;
  while (!ended_.load()) {
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {input_open ? STDIN_FILENO : -1, POLLIN, 0}};
    const int timeout = decoder.Pending() ? kEscapeTimeoutMs : -1;
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    keys.clear();
    if (ready == 0) decoder.Flush(keys);
    if (fds[1].revents != 0) {
      uint8_t buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        decoder.Feed(buffer, static_cast<size_t>(n), keys);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        decoder.Flush(keys);
        input_open = false;
        ScheduleEvent(MachineMs() + kCloseGraceMs, [] { RequestClose(); });
      }
    }
    for (const DosKey& key : keys) PushDosKey(key);
  }
}

}  // namespace pc
