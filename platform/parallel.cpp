/*
 * Splits work over threads and runs single jobs in the background, both sized by one shared worker
 * count. ForEachPart cuts a range into contiguous parts, keeps the first part on the calling
 * thread and returns after all have ended. BackgroundTask starts its job on construction and joins
 * it in Wait or the destructor. Where no thread can be started, the work runs on the caller
 * instead.
 */
#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pc {
namespace {

constexpr size_t kMaxWorkers = 8;
std::atomic<size_t> g_workers{0};  // 0: the host's count

}  // namespace

// The processors this process may run on (taskset, a container's CPU set), which can be fewer
// than the machine has.
size_t HostProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// The host's count is taken once, so a later change of the CPU set goes unnoticed; the clamp turns
// a count of 0 into 1.
size_t WorkerCount() {
  if (const size_t set = g_workers.load()) return set;
  static const size_t host = HostProcessors();
  return std::clamp<size_t>(host, 1, kMaxWorkers);
}

void SetWorkerCount(size_t workers) { g_workers.store(std::min(workers, kMaxWorkers)); }

void ForEachPart(size_t count, const std::function<void(size_t, size_t)>& work, size_t min_part) {
  if (count == 0) return;
  min_part = std::max<size_t>(min_part, 1);
  // With count 10, min_part 3 and at least 3 workers this gives 3 parts: 0..3, 3..6 and 6..10.
  const size_t parts = std::clamp<size_t>(count / min_part, 1, WorkerCount());
  if (parts == 1) {
    work(0, count);
    return;
  }
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto run = [&](size_t part) {
    try {
      work(count * part / parts, count * (part + 1) / parts);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex);
      // The first failure recorded wins; the other parts still run to their end.
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  for (size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(run, part);
    } catch (const std::system_error&) {
      run(part);  // no thread to be had: this part on the calling thread
    }
  }
  run(0);
  // Joined before rethrowing, because destroying a joinable thread ends the process.
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

struct BackgroundTask::State {
  std::function<void()> work;
  std::exception_ptr failure;
  std::thread thread;
  bool waited = false;
  void Run() {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

BackgroundTask::BackgroundTask(std::function<void()> work) : state_(std::make_unique<State>()) {
  state_->work = std::move(work);
  if (WorkerCount() > 1) {
    try {
      state_->thread = std::thread([state = state_.get()] { state->Run(); });
      return;
    } catch (const std::system_error&) {
      // no thread to be had: the work runs here
    }
  }
  state_->Run();
}

BackgroundTask::~BackgroundTask() {
  if (state_->thread.joinable()) state_->thread.join();
}

void BackgroundTask::Wait() {
  if (state_->thread.joinable()) state_->thread.join();
  // A failure is thrown once; later calls return quietly, and the destructor drops one nobody
  // waited for.
  if (state_->failure && !state_->waited) {
    state_->waited = true;
    std::rethrow_exception(state_->failure);
  }
}

}  // namespace pc
