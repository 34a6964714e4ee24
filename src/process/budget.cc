#include "process/budget.h"

#include <sched.h>

#include <algorithm>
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
// threads take, when there are several: the walk feeds every worker, and a
// walker waiting for a CPU leaves them all idle. Past a dozen, more workers
// mostly contend in the kernel for the process's descriptor table (every
// open and close takes its lock).
//
// A small descriptor limit means fewer workers rather than files failing;
// how many fit is the descriptor budget's to say.
std::size_t workersFor(std::size_t cpus, std::size_t room) {
  constexpr std::size_t kMaxWorkers = 16;
  const std::size_t workers =
      cpus < 4 ? cpus : std::min(cpus - 1 - listingThreads(cpus), kMaxWorkers);
  return std::max<std::size_t>(std::min(workers, room), 1);
}

std::size_t defaultWorkers() {
  return workersFor(usableCpus(), workersForDescriptors());
}

}  // namespace quillmark::process
