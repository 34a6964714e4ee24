/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/budget.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "child_process.h"

namespace quillmark::process {
namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

TEST(Budget, ListingThreadsByCpus) {
  struct Case {
    std::size_t cpus, want;
  };
  const Case cases[] = {{1, 0}, {5, 0}, {6, 1}, {9, 1}, {10, 2}, {64, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(listingThreads(c.cpus), c.want) << c.cpus << " CPUs";
  }
}

// One worker per CPU on small machines; past three, one CPU for the walk and
// those of the listing threads are left out, and never more than sixteen;
// the room the limits leave bounds them all, and a run gets one at least.
TEST(Budget, WorkersByCpusAndRoom) {
  struct Case {
    std::size_t cpus, room, want;
  };
  // clang-format off
  const Case cases[] = {
      {1, kNoLimit, 1}, {2, kNoLimit, 2}, {3, kNoLimit, 3},
      {4, kNoLimit, 3}, {5, kNoLimit, 4}, {6, kNoLimit, 4},
      {10, kNoLimit, 7}, {15, kNoLimit, 12}, {19, kNoLimit, 16},
      {20, kNoLimit, 16}, {256, kNoLimit, 16},
      {3, 2, 2}, {15, 5, 5}, {15, 12, 12}, {15, 13, 12}, {256, 1, 1},
      {15, 0, 1}, {1, 0, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(workersFor(c.cpus, c.room), c.want)
        << c.cpus << " CPUs, room for " << c.room;
  }
  // A run over a list has no listing threads: their CPUs go to workers.
  // clang-format off
  const Case listed[] = {
      {2, kNoLimit, 2}, {4, kNoLimit, 3}, {6, kNoLimit, 5},
      {10, kNoLimit, 9}, {15, kNoLimit, 14}, {256, kNoLimit, 16},
      {15, 5, 5},
  };
  // clang-format on
  for (const Case& c : listed) {
    EXPECT_EQ(workersFor(c.cpus, c.room, /*walk=*/false), c.want)
        << c.cpus << " CPUs, room for " << c.room << ", a list";
  }
}

// The CPUs counted are those the process may run on, not the machine's.
TEST(Budget, UsableCpusFollowTheAffinity) {
  const std::string failure = testing::runInChild([]() -> std::string {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
      return "sched_getaffinity failed";
    }
    const std::size_t all = static_cast<std::size_t>(CPU_COUNT(&set));
    if (usableCpus() != all) {
      return "all usable CPUs: " + std::to_string(usableCpus());
    }
    int first = 0;
    while (!CPU_ISSET(first, &set)) {
      ++first;
    }
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) {
      return "sched_setaffinity failed";
    }
    return usableCpus() == 1 ? "" : "one CPU: " + std::to_string(usableCpus());
  });
  EXPECT_EQ(failure, "");
}

// Each thread costs its stack and a 256 KiB buffer; half of the address
// space left beside what is in use goes to the threads, the listing threads
// among them. The limit is set in a child, and lifted again once counted.
TEST(Budget, WorkersForAddressSpace) {
  struct Case {
    const char* what;
    std::size_t workers;  // how many the limit is made for; 0: a tiny limit
  };
  const Case cases[] = {
      {"room for none", 0}, {"room for one", 1}, {"room for five", 5}};
  EXPECT_EQ(workersForAddressSpace(), kNoLimit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure = testing::runInChild([&]() -> std::string {
      constexpr rlim_t kStack = 8 << 20;
      rlimit stack{};
      ::getrlimit(RLIMIT_STACK, &stack);
      stack.rlim_cur = kStack;
      if (::setrlimit(RLIMIT_STACK, &stack) != 0) {
        return "setrlimit RLIMIT_STACK failed";
      }
      const std::size_t perThread = kStack + 256 * 1024;
      const std::size_t threads = c.workers + listingThreads(usableCpus());
      std::FILE* f = std::fopen("/proc/self/statm", "re");
      unsigned long pages = 0;
      if (f == nullptr || std::fscanf(f, "%lu", &pages) != 1) {
        return "cannot read /proc/self/statm";
      }
      std::fclose(f);
      const std::size_t used =
          pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      // Half a thread's worth above the bound, for what the process maps
      // between here and the count.
      const rlim_t limit =
          c.workers == 0 ? 1 << 20 : used + 2 * threads * perThread + perThread;
      rlimit old{};
      ::getrlimit(RLIMIT_AS, &old);
      const rlimit tight{limit, old.rlim_max};
      if (::setrlimit(RLIMIT_AS, &tight) != 0) {
        return "setrlimit RLIMIT_AS failed";
      }
      const std::size_t got = workersForAddressSpace();
      ::setrlimit(RLIMIT_AS, &old);
      return got == c.workers ? "" : "room for " + std::to_string(got);
    });
    EXPECT_EQ(failure, "");
  }
}

}  // namespace
}  // namespace quillmark::process
