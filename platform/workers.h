#pragma once
// The worker pool: work that falls into independent parts, spread over the host's processors,
// and work that runs beside the caller's and hands it its results in order.
//
//   pc::ForEachPart(items.size(), [&](size_t begin, size_t end) {
//     for (size_t i = begin; i < end; ++i) out[i] = Work(items[i]);
//   });
//
// `work` is called for consecutive ranges that together cover [0, count), each exactly once, on
// up to WorkerCount() threads (the calling thread is one of them), and ForEachPart returns when
// every call has returned. The parts must not write anything another part reads or writes; what
// they compute must not depend on how [0, count) was split. An exception thrown by a part is
// thrown again from ForEachPart once all parts have ended (the first one, if several threw).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace pc {

// Threads ForEachPart uses: the host's processors, at most 8; SetWorkerCount overrides that
// (1 runs every part on the calling thread, in order; 0 goes back to the host's count).
size_t WorkerCount();
void SetWorkerCount(size_t workers);

// Splits [0, count) into at most WorkerCount() ranges of at least `min_part` items.
void ForEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                 size_t min_part = 1);

// Values handed from one thread to another in the order they were put in. Pop waits for the
// next value and returns false once Close was called and all were taken. Push waits while
// `capacity` values are waiting (so a producer runs at most that far ahead of its consumer);
// after Cancel it takes nothing and returns false, and Pop returns false, so that either side
// can end the exchange.
template <typename T>
class Handoff {
 public:
  explicit Handoff(size_t capacity = SIZE_MAX) : capacity_(capacity) {}
  bool Push(T value) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return values_.size() < capacity_ || cancelled_; });
      if (cancelled_) return false;
      values_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
      values_.clear();
    }
    ready_.notify_all();
    room_.notify_all();
  }
  bool Pop(T& value) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !values_.empty() || closed_ || cancelled_; });
    if (values_.empty()) return false;
    value = std::move(values_.front());
    values_.pop_front();
    room_.notify_one();
    return true;
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> values_;
  bool closed_ = false;
  bool cancelled_ = false;
};

// Runs `work` on a thread of its own from construction on (on the constructing thread, before
// the constructor returns, when WorkerCount() is 1 or no thread can be had). Wait returns once
// it has ended and throws what it threw; the destructor waits too, and drops such an exception.
class BackgroundTask {
 public:
  explicit BackgroundTask(std::function<void()> work);
  // Only on a thread of its own: nullptr (and `work` not run) when WorkerCount() is 1 or no
  // thread can be had, for work that must not run on the caller's thread (it waits for it).
  static std::unique_ptr<BackgroundTask> OnThread(std::function<void()> work);
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  void Wait();

 private:
  BackgroundTask();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pc
