#pragma once

// How many threads a run uses: the CPUs it may run on, the threads that list
// directories ahead of the walk, and the workers, bounded by the descriptors
// the process may hold.

#include <cstddef>

namespace quillmark::process {

/// The number of CPUs this process may run on (at least 1).
std::size_t usableCpus();

/// How many threads of its own the disk walk uses to list directories ahead
/// of itself on a machine with `cpus` CPUs (0 below six: the workers need
/// them).
std::size_t listingThreads(std::size_t cpus);

/// The number of descriptors the process may hold at once (its soft
/// RLIMIT_NOFILE), or 0 when there is no limit to speak of.
std::size_t descriptorLimit();

/// How many workers a run starts given `cpus` CPUs and a limit of
/// `descriptors` open files (0: none): at least 1.
std::size_t workersFor(std::size_t cpus, std::size_t descriptors);

/// workersFor this process's CPUs and descriptor limit.
std::size_t defaultWorkers();

}  // namespace quillmark::process
