#pragma once

// The process's descriptor limit as the engine shares it: how many
// descriptors each part may hold, and waiting for one when the table is full.

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace quillmark::process {

/// Descriptors one worker holds at once at most: the directory and the
/// temporary file of a rewrite, plus one while a long path is opened piece
/// by piece. A worker closes the file it read before it rewrites it.
inline constexpr std::size_t kDescriptorsPerWorker = 3;

/// The soft limit on open descriptors (a large number when there is none).
std::size_t descriptorLimit();

/// How many directory descriptors the walk may keep open at once under the
/// current limit (between 2 and 32).
std::size_t walkDescriptors();

/// How many workers the descriptor limit leaves room for beside the walk,
/// each counting on kDescriptorsPerWorker descriptors (at least 1).
std::size_t workersForDescriptors();

/// Counts closes of the engine's descriptors: a value to compare with
/// later, taken before an open that may fail with EMFILE.
std::uint64_t closeCount();

/// Records that one of the engine's descriptors was closed, waking waiters.
void noteClosed();

/// Waits until a descriptor has been closed since closeCount() gave `seen`.
/// False when none was closed for so long that none is coming.
bool waitForClose(std::uint64_t seen);

/// Calls `open` (which gives a descriptor, or -1 with errno set) again
/// whenever it fails with EMFILE and another of the engine's descriptors
/// has been closed meanwhile; gives up as waitForClose does.
template <class Open>
int openWaiting(Open open) {
  for (;;) {
    const std::uint64_t seen = closeCount();
    int fd = open();
    if (fd >= 0 || errno != EMFILE) {
      return fd;
    }
    if (!waitForClose(seen)) {
      errno = EMFILE;
      return -1;
    }
  }
}

}  // namespace quillmark::process
