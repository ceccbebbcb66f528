#include "platform/exit_hooks.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pc {
namespace {

struct Hook {
  std::string name;
  std::function<void()> run;
};

// Heap-allocated and never freed: the registry must outlive static destruction, because a
// thread may still call ExitProgram while the process is being torn down.
struct Registry {
  std::mutex list_mutex;    // guards `hooks`
  std::vector<Hook> hooks;  // in registration order; the back runs first
  std::mutex runner_mutex;  // held by the one thread that is running hooks
  std::atomic<std::thread::id> runner{};
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void AddExitHook(std::string name, std::function<void()> hook) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.list_mutex);
  r.hooks.push_back(Hook{std::move(name), std::move(hook)});
}

void RunExitHooks() {
  Registry& r = TheRegistry();
  // A hook that ends the program itself (an error stop inside a hook) lands here again on the
  // same thread, already holding the runner lock: it carries on with the hooks still waiting,
  // since the process may end before the outer call gets control back.
  const bool nested = r.runner.load() == std::this_thread::get_id();
  std::unique_lock runner_lock(r.runner_mutex, std::defer_lock);
  if (!nested) {
    runner_lock.lock();
    r.runner.store(std::this_thread::get_id());
  }
  for (;;) {
    Hook hook;
    {
      std::lock_guard lock(r.list_mutex);
      if (r.hooks.empty()) break;
      hook = std::move(r.hooks.back());
      r.hooks.pop_back();
    }
    // Taken off the list before it runs, so it runs once even if it ends the process.
    if (hook.run) hook.run();
  }
  if (!nested) r.runner.store(std::thread::id{});
}

void ExitProgram(int code) {
  RunExitHooks();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // _exit, not exit: static destructors and atexit handlers would race with threads that are
  // still running (the front end's main thread, a program thread blocked in a wait).
  _exit(code);
}

std::vector<std::string> PendingExitHookNames() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.list_mutex);
  std::vector<std::string> names;
  for (auto it = r.hooks.rbegin(); it != r.hooks.rend(); ++it) names.push_back(it->name);
  return names;
}

void ResetExitHooksForTest() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.list_mutex);
  r.hooks.clear();
}

}  // namespace pc
