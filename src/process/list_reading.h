/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// A sorted list read on a thread of its own while the walk it serves goes
// on, and the pace the walk keeps meanwhile: the workers may judge what the
// walk meets before the list is whole, but the walk runs no further ahead
// of them than a lead, so that what the list turns out to leave out is not
// listed and queued by the hundred thousand.

#include <quillmark/process/process.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "process/listed_index.h"

namespace quillmark::process {

class ListReading {
 public:
  ListReading() = default;
  ListReading(const ListReading&) = delete;
  ListReading& operator=(const ListReading&) = delete;

  /// Reads `source` whole into the index: on a thread of its own, or on
  /// this one first when `first` is set or no thread can start.
  /// `afterRead` (if set) is called on the reading thread once the list is
  /// whole.
  void start(ListedSource& source, bool first, std::function<void()> afterRead);

  /// Waits for the reading thread. False when memory ran out reading.
  bool finish();

  /// Whether the list is whole; index() may be read only then.
  bool whole() const { return whole_.load(std::memory_order_acquire); }
  const ListedIndex& index() const { return index_; }

  /// On the walking thread: an entry handed to the workers before the list
  /// was whole, and how many so far.
  void handed() { ++handed_; }
  std::size_t handedSoFar() const { return handed_; }

  /// On a worker: it took one such entry. Wakes the walk when it waits for
  /// this one.
  void taken();

  /// On the walking thread, before it goes on while the list is not whole:
  /// waits while it has handed the workers more than `lead` entries beyond
  /// those they took (until they have taken half), or while it keeps more
  /// than `leftOutBound` entries it left out, which no worker takes (until
  /// the list is whole). `beforeWaiting` is called before each wait.
  void pace(std::size_t leftOut, std::size_t lead, std::size_t leftOutBound,
            const std::function<void()>& beforeWaiting);

 private:
  void read(ListedSource& source, const std::function<void()>& afterRead);

  ListedIndex index_;
  std::atomic<bool> whole_{false};
  std::atomic<bool> lost_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handed_ = 0;  // the walking thread's
  std::atomic<std::size_t> taken_{0};
  // While the walk waits for the workers: how many taken wake it.
  std::atomic<bool> walkWaiting_{false};
  std::atomic<std::size_t> wakeAt_{0};
  std::jthread reader_;  // last: it uses the above
};

}  // namespace quillmark::process
