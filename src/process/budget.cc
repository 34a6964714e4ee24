#include "process/budget.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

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

std::size_t descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return 0;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

// One worker per CPU, less one for the walking thread and those its listing
// threads take, when there are several: the walk feeds every worker, and a
// walker waiting for a CPU leaves them all idle. Past a dozen, more workers
// mostly contend in the kernel for the process's descriptor table (every
// open and close takes its lock).
//
// Each worker holds up to three descriptors at once (the file it reads, the
// temporary file of a rewrite, the directory they are opened in); the
// standard streams and the walk's own directories come first, so that a
// small limit means fewer workers rather than files failing.
std::size_t workersFor(std::size_t cpus, std::size_t descriptors) {
  constexpr std::size_t kMaxWorkers = 16;
  constexpr std::size_t kPerWorker = 3;
  constexpr std::size_t kReserved = 3 + 8;
  std::size_t workers =
      cpus < 4 ? cpus : std::min(cpus - 1 - listingThreads(cpus), kMaxWorkers);
  if (descriptors > 0) {
    const std::size_t room =
        descriptors > kReserved ? (descriptors - kReserved) / kPerWorker : 0;
    workers = std::min(workers, room);
  }
  return std::max<std::size_t>(workers, 1);
}

std::size_t defaultWorkers() {
  return workersFor(usableCpus(), descriptorLimit());
}

}  // namespace quillmark::process
