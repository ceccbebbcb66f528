#include "platform/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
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

size_t WorkerCount() {
  if (const size_t set = g_workers.load()) return set;
  static const size_t host = HostProcessors();
  return std::clamp<size_t>(host, 1, kMaxWorkers);
}

void SetWorkerCount(size_t workers) { g_workers.store(std::min(workers, kMaxWorkers)); }

namespace {

// The threads ForEachPart shares out its parts to: made once, when they are first needed, and
// kept for the program's life, since a thread of its own for every call costs more than many
// small parts. Every call is a job whose parts anyone may take; the caller takes parts of its own
// job too, so a job gets done even when no worker is free (or none could be made).
class WorkerPool {
 public:
  struct Job {
    const std::function<void(size_t, size_t)>* work = nullptr;
    size_t count = 0;
    size_t parts = 0;
    size_t next = 0;      // the next part to be taken (under the pool's lock)
    size_t finished = 0;  // parts that have ended (under the pool's lock)
    std::exception_ptr failure;
    std::condition_variable ended;
  };

  static WorkerPool& Get() {
    static WorkerPool* pool = new WorkerPool();  // never destroyed: its threads wait to the end
    return *pool;
  }

  void Run(Job& job) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      Grow(std::min(job.parts - 1, kMaxWorkers - 1));
      jobs_.push_back(&job);
    }
    more_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    while (job.next < job.parts) RunPart(job, lock);
    job.ended.wait(lock, [&] { return job.finished == job.parts; });
  }

 private:
  WorkerPool() = default;

  // Runs the next part of `job`; called with the lock held, which it gives up meanwhile.
  void RunPart(Job& job, std::unique_lock<std::mutex>& lock) {
    const size_t part = job.next++;
    if (job.next == job.parts) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*job.work)(job.count * part / job.parts, job.count * (part + 1) / job.parts);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !job.failure) job.failure = failure;
    if (++job.finished == job.parts) job.ended.notify_all();
  }

  void Grow(size_t wanted) {
    while (workers_ < wanted) {
      try {
        std::thread([this] { Work(); }).detach();
      } catch (const std::system_error&) {
        return;  // the callers take the parts themselves
      }
      ++workers_;
    }
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return !jobs_.empty(); });
      RunPart(*jobs_.front(), lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<Job*> jobs_;  // jobs with parts nobody has taken yet
  size_t workers_ = 0;
};

}  // namespace

void ForEachPart(size_t count, const std::function<void(size_t, size_t)>& work, size_t min_part) {
  if (count == 0) return;
  min_part = std::max<size_t>(min_part, 1);
  const size_t parts = std::clamp<size_t>(count / min_part, 1, WorkerCount());
  if (parts == 1) {
    work(0, count);
    return;
  }
  WorkerPool::Job job;
  job.work = &work;
  job.count = count;
  job.parts = parts;
  WorkerPool::Get().Run(job);
  if (job.failure) std::rethrow_exception(job.failure);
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

BackgroundTask::BackgroundTask() : state_(std::make_unique<State>()) {}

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

std::unique_ptr<BackgroundTask> BackgroundTask::OnThread(std::function<void()> work) {
  if (WorkerCount() <= 1) return nullptr;
  auto task = std::unique_ptr<BackgroundTask>(new BackgroundTask());
  task->state_->work = std::move(work);
  try {
    task->state_->thread = std::thread([state = task->state_.get()] { state->Run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return task;
}

BackgroundTask::~BackgroundTask() {
  if (state_->thread.joinable()) state_->thread.join();
}

void BackgroundTask::Wait() {
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->failure && !state_->waited) {
    state_->waited = true;
    std::rethrow_exception(state_->failure);
  }
}

}  // namespace pc
