/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/list_reading.h"

#include <new>
#include <system_error>

namespace quillmark::process {

void ListReading::start(ListedSource& source, bool first,
                        std::function<void()> afterRead) {
  if (!first) {
    try {
      // The hook is copied, so that it is still here if the thread cannot
      // start.
      reader_ =
          std::jthread([this, &source, afterRead] { read(source, afterRead); });
      return;
    } catch (const std::system_error&) {
      // No thread to spare: read it first.
    }
  }
  read(source, afterRead);
}

void ListReading::read(ListedSource& source,
                       const std::function<void()>& afterRead) {
  try {
    while (std::optional<std::string_view> next = source.next()) {
      index_.add(*next);
    }
  } catch (const std::bad_alloc&) {
    lost_ = true;
  }
  {
    // Under the lock, so that a walk about to wait cannot miss it.
    std::lock_guard lock(mutex_);
    whole_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
  if (afterRead) {
    afterRead();
  }
}

bool ListReading::finish() {
  if (reader_.joinable()) {
    reader_.join();
  }
  return !lost_;
}

void ListReading::taken() {
  // Sequentially consistent with the walk's flag: either the walk sees this
  // entry taken or this worker sees the walk waiting.
  const std::size_t taken = taken_.fetch_add(1) + 1;
  if (walkWaiting_.load() && taken >= wakeAt_.load()) {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

void ListReading::pace(std::size_t leftOut, std::size_t lead,
                       std::size_t leftOutBound,
                       const std::function<void()>& beforeWaiting) {
  const bool farAhead = handed_ - taken_.load() > lead;
  const bool manyKept = leftOut > leftOutBound;
  if (whole() || !(farAhead || manyKept)) {
    return;
  }
  if (beforeWaiting) {
    beforeWaiting();
  }
  wakeAt_.store(manyKept ? static_cast<std::size_t>(-1) : handed_ - lead / 2);
  walkWaiting_.store(true);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return whole() || (!manyKept && handed_ - taken_.load() <= lead / 2);
  });
  walkWaiting_.store(false);
}

}  // namespace quillmark::process
