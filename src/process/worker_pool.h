#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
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
  /// Does a run of tasks taken together; the tasks may be moved from.
  using Work = std::function<void(std::span<TaskT>, State&)>;

  WorkerPool(std::size_t maxWorkers, Work work)
      : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1), work_(std::move(work)) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    close();
    // A worker may start another while the last tasks are taken, so the
    // list is read under the lock until every thread on it has ended.
    for (std::size_t i = 0;; ++i) {
      std::thread t;
      {
        std::lock_guard lock(mutex_);
        if (i == threads_.size()) {
          break;
        }
        t = std::move(threads_[i]);
      }
      t.join();
    }
  }

  /// Queues a task. Tasks are handed over in batches, so that the thread
  /// that submits them pays for waking a worker once per batch rather than
  /// once per task. Call only from one thread, the one that calls close().
  void submit(TaskT task) {
    batch_.push_back(std::move(task));
    if (batch_.size() >= kBatch) {
      flush();
    }
  }

  /// No more tasks will come; workers end once the queue is empty.
  void close() {
    flush();
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  static constexpr std::size_t kBatch = 16;
  static constexpr std::size_t kTake = 8;

  void flush() {
    if (batch_.empty()) {
      return;
    }
    std::unique_lock lock(mutex_);
    for (TaskT& task : batch_) {
      tasks_.push_back(std::move(task));
    }
    batch_.clear();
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
    if (idle_ > 0) {
      ready_.notify_one();
    }
  }

  void run() {
    State state{};
    std::vector<TaskT> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) {
        return;
      }
      // A few tasks at a time, so that workers meet less often on the lock;
      // few enough that the others still get a share.
      const std::size_t share = tasks_.size() / (threads_.size() + 1);
      const std::size_t take = std::clamp<std::size_t>(share, 1, kTake);
      taken.clear();
      for (std::size_t i = 0; i < take; ++i) {
        taken.push_back(std::move(tasks_.front()));
        tasks_.pop_front();
      }
      // Wake the next idle worker here rather than on the submitting thread,
      // so that waking spreads over the workers as the batch is taken.
      if (!tasks_.empty() && idle_ > 0) {
        ready_.notify_one();
      } else if (!tasks_.empty() && threads_.size() < maxWorkers_) {
        spawnLocked();
      }
      lock.unlock();
      work_(taken, state);
      lock.lock();
    }
  }

  void runInline(std::unique_lock<std::mutex>& lock) {
    while (!tasks_.empty()) {
      TaskT task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      work_(std::span<TaskT>(&task, 1), inlineState_);
      lock.lock();
    }
  }

  const std::size_t maxWorkers_;
  Work work_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TaskT> tasks_;
  std::vector<std::thread> threads_;
  // Starts one more worker, if the system lets us; called with the lock held.
  void spawnLocked() {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // The workers already running will get to the tasks.
    }
  }

  std::vector<TaskT> batch_;  // touched by the submitting thread only
  State inlineState_{};
  std::size_t idle_ = 0;
  bool closed_ = false;
};

}  // namespace quillmark::process
