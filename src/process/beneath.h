/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Opens resolved beneath a directory held open, following no link.

#include <sys/types.h>

#include <string>

namespace quillmark::process {

/// Opens `relative` (NUL-terminated) below the directory open at `dirfd`
/// without following a symbolic link in any component, the last included,
/// and without leaving that directory (".." and absolute paths are
/// refused), so that a directory swapped for a link on the way fails
/// instead of leading elsewhere. A path too long for one call is opened
/// piece by piece. Uses openat2 and, where the kernel lacks it, one
/// component at a time with O_NOFOLLOW. Gives the descriptor, or -1 with
/// errno set: ELOOP or ENOTDIR where a link was met, EXDEV where the path
/// would leave the directory. Never waits for a descriptor.
int openBeneath(int dirfd, const char* relative, int flags, mode_t mode = 0);

/// Whether openBeneath can use openat2 here.
bool haveOpenat2();

/// Makes openBeneath resolve one component at a time, as on a kernel
/// without openat2 (for tests of that path; not thread-safe).
void forceComponentwiseOpens(bool on);

}  // namespace quillmark::process
