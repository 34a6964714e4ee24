/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The process's descriptor limit as the engine shares it: how many
// descriptors each part may hold, and waiting for one when the table is full.

#include <quillmark/process/error.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "process/unique_fd.h"

namespace quillmark::process {

/// Descriptors one worker holds at once at most: the directory, the
/// temporary file and the leased file of a rewrite, plus the file copied
/// from when a large file is streamed into its rewrite (or one while a long
/// path is opened piece by piece).
inline constexpr std::size_t kDescriptorsPerWorker = 4;

/// The soft limit on open descriptors (a large number when there is none).
std::size_t descriptorLimit();

/// How many directory descriptors the walk may keep open at once under the
/// current limit (between 2 and 32; 1, the root, when they are scarce).
std::size_t walkDescriptors();

/// Whether the descriptor limit leaves no room for even one worker's
/// descriptors beside the standard streams and the walk's. Then no open
/// waits for a descriptor: the only ones that could be freed are the run's
/// own, held by the one worker or the walk, which would wait in turn. The
/// walk holds no directory but the root between its own opens, and an open
/// that finds no descriptor fails at once.
bool descriptorsScarce();

/// How many workers the descriptor limit leaves room for beside the walk,
/// each counting on kDescriptorsPerWorker descriptors (at least 1).
std::size_t workersForDescriptors();

/// A descriptor limit from which the engine's threads may each have a
/// descriptor table of their own: each copy holds what was open at the copy
/// until its thread ends, which such a limit leaves room for.
inline constexpr std::size_t kRoomyDescriptorLimit = 1024;

// ThreadSanitizer models one descriptor table per process and takes the
// same number closed in two tables for a race, so its builds keep sharing.
#if defined(__SANITIZE_THREAD__)
#define QUILLMARK_SHARED_FD_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMARK_SHARED_FD_TABLE 1
#endif
#endif

/// Whether useOwnDescriptorTable can give a thread a table of its own in
/// this build.
#if defined(__linux__) && !defined(QUILLMARK_SHARED_FD_TABLE)
inline constexpr bool kOwnDescriptorTables = true;
#else
inline constexpr bool kOwnDescriptorTables = false;
#endif

/// Gives the calling thread a descriptor table of its own, a copy of the
/// process's as it is at the call, where the system can and the descriptor
/// limit leaves room for the copies (from kRoomyDescriptorLimit on);
/// otherwise the thread goes on sharing.
/// A thread that calls it sees no descriptor opened by another thread
/// afterwards, so call it before opening anything of its own and only once
/// whatever it needs from others (the run's root) is open.
void useOwnDescriptorTable();

/// Records that one of the engine's descriptors was closed, waking opens
/// that wait for one. Costs a read of one shared word when none waits.
void noteClosed();

/// The waiting of one open that found the descriptor table full (EMFILE).
class DescriptorWait {
 public:
  /// Waits until another of the engine's descriptors is closed, or a short
  /// while at most, so that the open can be tried again. False once none
  /// has been closed for so long that none is coming, and at once when
  /// descriptors are scarce.
  bool wait();

 private:
  std::uint64_t closesSeen_ = 0;
  bool started_ = false;
  int idleRounds_ = 0;
};

/// Calls `open` (which gives a Result) again whenever it fails with EMFILE,
/// waiting for another of the engine's descriptors to be closed in between;
/// gives up as DescriptorWait does, with the last failure.
template <class Open>
auto openWaiting(Open open) -> decltype(open()) {
  DescriptorWait waiting;
  for (;;) {
    auto opened = open();
    if (opened || opened.error().errnum != EMFILE || !waiting.wait()) {
      return opened;
    }
  }
}

}  // namespace quillmark::process
