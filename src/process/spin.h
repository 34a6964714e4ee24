/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Waiting awake for a moment before sleeping. A thread put to sleep costs
// the one that wakes it a system call and takes far longer to run again
// than the short jobs it would wait for here.

namespace quillmark::process {

/// Tells the processor that this thread is spinning.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

/// Spins until `ready()` holds or `spins` rounds have passed; gives
/// whether it holds.
template <class Ready>
bool spinUntil(Ready&& ready, unsigned spins) {
  for (unsigned i = 0; i < spins; ++i) {
    if (ready()) {
      return true;
    }
    cpuRelax();
  }
  return ready();
}

}  // namespace quillmark::process
