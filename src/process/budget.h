/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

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

/// How many workers a run starts given `cpus` CPUs, when the descriptor
/// limit leaves room for `room` workers: at least 1. A run over a given
/// list (`walk` false) has no listing threads, and their CPUs are the
/// workers'.
std::size_t workersFor(std::size_t cpus, std::size_t room, bool walk = true);

/// How many workers the address-space limit (RLIMIT_AS) leaves room for,
/// each with its stack and its read buffer, beside what the process already
/// uses; the largest size_t when there is no limit.
std::size_t workersForAddressSpace();

/// workersFor this process's CPUs, descriptor and address-space limits.
std::size_t defaultWorkers(bool walk = true);

}  // namespace quillmark::process
