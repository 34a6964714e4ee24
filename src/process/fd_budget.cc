/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/fd_budget.h"

#include <sys/resource.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillmark::process {

namespace {

// Descriptors that are not the engine's: the standard streams and what the
// program around the engine keeps open.
constexpr std::size_t kReserved = 8;

// How long one wait lasts at most, and how long opens wait without any
// descriptor being closed before they fail with EMFILE: long enough for a
// worker to finish a large file.
constexpr auto kRound = std::chrono::milliseconds(20);
constexpr auto kPatience = std::chrono::seconds(10);

std::uint64_t closes = 0;  // under mutex
std::atomic<int> waiters{0};
std::mutex mutex;
std::condition_variable closed;

}  // namespace

// Every open and close takes the lock of the descriptor table it works on,
// and with a dozen threads opening and closing files that lock is where the
// kernel spends its time; in tables of their own the threads never meet on
// it. Each copy also holds the descriptors open at the time of the copy (the
// walk's directories among them) until its thread ends, so under a tight
// limit, where those could crowd out the thread's own files and where
// waiting for another thread's close must help, the threads keep sharing.
void useOwnDescriptorTable() {
#if defined(__linux__)
  if (kOwnDescriptorTables && descriptorLimit() >= kRoomyDescriptorLimit) {
    (void)::unshare(CLONE_FILES);  // on failure the thread shares, as before
  }
#endif
}

std::size_t descriptorLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20)) {
    return 1u << 20;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

namespace {

// Below this limit not even one worker's descriptors fit beside the
// standard streams and the walk's: every open the run makes competes with
// one of its own that cannot be given up while that open waits.
bool scarce(std::size_t limit) {
  return limit < kReserved + kDescriptorsPerWorker;
}

}  // namespace

bool descriptorsScarce() { return scarce(descriptorLimit()); }

std::size_t walkDescriptors() {
  const std::size_t limit = descriptorLimit();
  if (scarce(limit)) {
    return 1;
  }
  const std::size_t spare = limit > kReserved ? limit - kReserved : 0;
  return std::clamp<std::size_t>(spare / 4, 2, 32);
}

std::size_t workersForDescriptors() {
  const std::size_t limit = descriptorLimit();
  // The walk's directories, the root held for the run and the listing
  // threads' few.
  const std::size_t walk = walkDescriptors() + 4;
  if (limit <= kReserved + walk + kDescriptorsPerWorker) {
    return 1;
  }
  return (limit - kReserved - walk) / kDescriptorsPerWorker;
}

void noteClosed() {
  // Counted only while someone waits: a count written by every close would
  // be a cache line that all workers fight over.
  if (waiters.load() > 0) {
    std::lock_guard lock(mutex);
    ++closes;
    closed.notify_all();
  }
}

bool DescriptorWait::wait() {
  if (descriptorsScarce()) {
    return false;
  }
  waiters.fetch_add(1);
  std::unique_lock lock(mutex);
  if (!started_) {
    started_ = true;
    closesSeen_ = closes;
  }
  // A close just before this waiter counted itself goes unseen; the short
  // wait bounds what that costs.
  const bool woke =
      closed.wait_for(lock, kRound, [&] { return closes != closesSeen_; });
  closesSeen_ = closes;
  lock.unlock();
  waiters.fetch_sub(1);
  idleRounds_ = woke ? 0 : idleRounds_ + 1;
  return idleRounds_ < kPatience / kRound;
}

}  // namespace quillmark::process
