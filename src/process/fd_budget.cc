#include "process/fd_budget.h"

#include <sys/resource.h>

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

// How long an open waits without any descriptor being closed before it
// fails with EMFILE: long enough for a worker to finish a large file.
constexpr auto kPatience = std::chrono::seconds(10);

std::atomic<std::uint64_t> closes{0};
std::atomic<int> waiters{0};
std::mutex mutex;
std::condition_variable closed;

}  // namespace

std::size_t descriptorLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20)) {
    return 1u << 20;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t walkDescriptors() {
  const std::size_t limit = descriptorLimit();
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

std::uint64_t closeCount() { return closes.load(); }

void noteClosed() {
  closes.fetch_add(1);
  if (waiters.load() > 0) {
    // Taking the lock orders this wake-up after a waiter's test of the
    // count, so it cannot be missed.
    std::lock_guard lock(mutex);
    closed.notify_all();
  }
}

bool waitForClose(std::uint64_t seen) {
  waiters.fetch_add(1);
  std::unique_lock lock(mutex);
  const bool woke =
      closed.wait_for(lock, kPatience, [&] { return closes.load() != seen; });
  waiters.fetch_sub(1);
  return woke;
}

}  // namespace quillmark::process
