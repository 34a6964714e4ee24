/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/budget.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>

#include "process/fd_budget.h"

namespace quillmark::process {

std::size_t usableCpus() {
#if defined(__linux__)
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Two listing threads keep the walk ahead of the workers; more only add to
// the kernel's contention on the process's descriptor table.
std::size_t listingThreads(std::size_t cpus) {
  return cpus >= 10 ? 2 : cpus >= 6 ? 1 : 0;
}

// One worker per CPU, less one for the walking thread and those its listing
// threads take (a run over a list has none), when there are several: the
// walk feeds every worker, and a walker waiting for a CPU leaves them all
// idle. Past a dozen, more workers mostly contend in the kernel for the
// process's descriptor table (every open and close takes its lock).
//
// A small descriptor limit means fewer workers rather than files failing;
// how many fit is the descriptor budget's to say.
std::size_t workersFor(std::size_t cpus, std::size_t room, bool walk) {
  constexpr std::size_t kMaxWorkers = 16;
  const std::size_t listing = walk ? listingThreads(cpus) : 0;
  const std::size_t workers =
      cpus < 4 ? cpus : std::min(cpus - 1 - listing, kMaxWorkers);
  return std::max<std::size_t>(std::min(workers, room), 1);
}

namespace {

// What one thread costs in address space: its stack, which the system
// reserves whole when the thread starts, and the buffer a worker reads into.
constexpr std::size_t kWorkerBuffer = 256 * 1024;

std::size_t threadStackBytes() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0) {
    return static_cast<std::size_t>(limit.rlim_cur);
  }
  return std::size_t{8} << 20;  // the usual default for new threads
}

// The address space the process uses now, from /proc; 0 when unknown.
std::size_t addressSpaceInUse() {
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) {
    return 0;
  }
  unsigned long pages = 0;
  const bool read = std::fscanf(f, "%lu", &pages) == 1;
  std::fclose(f);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return read && pageSize > 0 ? pages * static_cast<std::size_t>(pageSize) : 0;
}

}  // namespace

std::size_t workersForAddressSpace() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  const auto cap = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t used = addressSpaceInUse();
  const std::size_t left = cap > used ? cap - used : 0;
  // Half of what is left for the threads, half for the files they hold;
  // the listing threads take their stacks from the same share.
  const std::size_t perThread = threadStackBytes() + kWorkerBuffer;
  const std::size_t threads = left / 2 / perThread;
  const std::size_t listing = listingThreads(usableCpus());
  return threads > listing ? threads - listing : 0;
}

std::size_t defaultWorkers(bool walk) {
  return workersFor(usableCpus(),
                    std::min(workersForDescriptors(), workersForAddressSpace()),
                    walk);
}

}  // namespace quillmark::process
