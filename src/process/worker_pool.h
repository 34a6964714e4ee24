/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <vector>

namespace quillmark::process {

/// A fixed set of worker threads taking tasks from an unbounded queue, so
/// that submitting never waits. The pool starts its workers itself, on the
/// submitting thread, as work arrives and up to `maxWorkers`; a worker never
/// starts another. Each worker owns one `State` for its life and, once the
/// pool is closed and no task is left, hands it to `finish` on its own
/// thread.
///
/// When not even one worker can be started (out of threads or memory), the
/// submitting thread does the work itself, into inlineState(); `finish` is
/// not called for it.
///
/// Nothing the workers do allocates but `work` itself, so that a worker
/// runs to its end when memory is short; `work` must not throw.
template <class TaskT, class State>
class WorkerPool {
 public:
  /// Does a run of tasks taken together; the tasks may be moved from.
  using Work = std::function<void(std::span<TaskT>, State&)>;
  /// Called once per worker, after its last task.
  using Finish = std::function<void(State&)>;

  WorkerPool(std::size_t maxWorkers, Work work, Finish finish)
      : maxWorkers_(std::max<std::size_t>(maxWorkers, 1)),
        work_(std::move(work)),
        finish_(std::move(finish)) {
    try {
      threads_.reserve(maxWorkers_);
      batch_.reserve(kBatch);
    } catch (const std::bad_alloc&) {
      // They grow when they must, or the pool runs with fewer workers.
    }
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { close(); }

  /// Queues a task. Tasks are handed over in batches, so that the thread
  /// that submits them pays for waking a worker once per batch rather than
  /// once per task. Call only from one thread, the one that calls close().
  /// Throws std::bad_alloc when the task cannot be queued; the tasks queued
  /// before it stay queued.
  void submit(TaskT task) {
    batch_.push_back(std::move(task));
    if (batch_.size() >= kBatch) {
      flush();
    }
  }

  /// No more tasks will come: waits until every task is done and every
  /// worker has ended, `finish` called for each. False when memory ran out
  /// for handing over the last tasks, which are then dropped.
  bool close() noexcept {
    bool complete = true;
    try {
      flush();
    } catch (const std::bad_alloc&) {
      batch_.clear();
      complete = false;
    }
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) {
        t.join();
      }
    }
    return complete;
  }

  /// How many workers were started.
  std::size_t workers() const { return threads_.size(); }

  /// The results of the work done on the submitting thread.
  State& inlineState() { return inlineState_; }

 private:
  // Large enough that the submitting thread, which every worker waits on,
  // seldom meets the workers on the lock or wakes one; small enough that
  // the first batch goes out at once.
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kTake = 8;

  void flush() {
    if (batch_.empty()) {
      return;
    }
    std::unique_lock lock(mutex_);
    std::size_t moved = 0;
    try {
      for (; moved < batch_.size(); ++moved) {
        tasks_.push_back(std::move(batch_[moved]));
      }
    } catch (const std::bad_alloc&) {
      batch_.erase(batch_.begin(), batch_.begin() + moved);
      throw;
    }
    batch_.clear();
    if (idle_ == 0 && !startFailed_ && threads_.size() < maxWorkers_) {
      startWorker();
    }
    // A worker woken while this thread still held the lock would only
    // wait for it again.
    if (threads_.empty()) {
      runInline(lock);
    } else if (idle_ > 0) {
      lock.unlock();
      ready_.notify_one();
    }
  }

  // Called with the lock held, on the submitting thread only.
  void startWorker() {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::exception&) {
      // Out of threads or of memory: the workers already running are all
      // the run gets, and with none the submitting thread does the work.
      startFailed_ = true;
    }
  }

  void run() {
    State state{};
    std::array<TaskT, kTake> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) {
        break;
      }
      // A few tasks at a time, so that workers meet less often on the lock;
      // few enough that the others still get a share.
      const std::size_t share = tasks_.size() / (threads_.size() + 1);
      const std::size_t take = std::clamp<std::size_t>(share, 1, kTake);
      for (std::size_t i = 0; i < take; ++i) {
        taken[i] = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Wake the next idle worker here rather than on the submitting thread,
      // so that waking spreads over the workers as the batch is taken.
      const bool wakeNext = !tasks_.empty() && idle_ > 0;
      lock.unlock();
      if (wakeNext) {
        ready_.notify_one();
      }
      work_(std::span<TaskT>(taken.data(), take), state);
      lock.lock();
    }
    lock.unlock();
    finish_(state);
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
  Finish finish_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TaskT> tasks_;
  std::vector<std::thread> threads_;  // changed by the submitting thread only
  std::vector<TaskT> batch_;          // touched by the submitting thread only
  State inlineState_{};
  std::size_t idle_ = 0;
  bool closed_ = false;
  bool startFailed_ = false;
};

}  // namespace quillmark::process
