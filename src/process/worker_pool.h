#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quillmark::process {

/// A fixed set of worker threads taking tasks from an unbounded queue, so
/// that submitting never waits. Workers are started as work arrives, up to
/// `maxWorkers`; each owns one `State` (its reusable buffer) for its life.
template <class TaskT, class State>
class WorkerPool {
 public:
  using Work = std::function<void(TaskT&, State&)>;

  WorkerPool(std::size_t maxWorkers, Work work)
      : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1), work_(std::move(work)) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    close();
    for (std::thread& t : threads_) {
      t.join();
    }
  }

  void submit(TaskT task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ == 0 && threads_.size() < maxWorkers_) {
      try {
        threads_.emplace_back([this] { run(); });
        return;
      } catch (const std::system_error&) {
        // Out of threads: the workers we have will do, and with none at all
        // the caller does the work itself rather than leave it undone.
        if (threads_.empty()) {
          runInline(lock);
          return;
        }
      }
    }
    ready_.notify_one();
  }

  /// No more tasks will come; workers end once the queue is empty.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  void run() {
    State state{};
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) {
        return;
      }
      TaskT task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      work_(task, state);
      lock.lock();
    }
  }

  void runInline(std::unique_lock<std::mutex>& lock) {
    while (!tasks_.empty()) {
      TaskT task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      work_(task, inlineState_);
      lock.lock();
    }
  }

  const std::size_t maxWorkers_;
  Work work_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TaskT> tasks_;
  std::vector<std::thread> threads_;
  State inlineState_{};
  std::size_t idle_ = 0;
  bool closed_ = false;
};

}  // namespace quillmark::process
