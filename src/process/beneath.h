/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The one way the engine opens a path: beneath a directory held open with no
// link followed, or, for a path the user gave, from a directory as given;
// either of any length.

#include <quillmark/process/error.h>
#include <sys/types.h>

#include <string_view>

#include "process/unique_fd.h"

namespace quillmark::process {

/// How the components of a path are resolved.
enum class Resolve {
  /// No symbolic link followed in any component, the last included, and
  /// never outside the starting directory (".." and absolute paths are
  /// refused), so that a directory swapped for a link on the way fails
  /// instead of leading elsewhere: ELOOP or ENOTDIR where a link was met,
  /// EXDEV where the path would leave the directory.
  beneath,
  /// Links followed, their targets included, only while every step stays
  /// beneath the starting directory: a link whose target is absolute or
  /// climbs out of it fails with EXDEV, too many links with ELOOP.
  beneathThroughLinks,
  /// As the system resolves any path.
  asGiven,
};

/// Opens `path` (NUL-terminated) relative to the directory open at `dirfd`
/// (AT_FDCWD: the working directory). A path too long for one call is
/// opened piece by piece, each directory relative to the one before. Uses
/// openat2 for `beneath` and, where the kernel lacks it, one component at a
/// time with O_NOFOLLOW. Never waits for a descriptor. Errors: "open NAME:
/// REASON", naming `name`, with the system's error number.
Result<UniqueFd> openPath(int dirfd, const char* path, int flags,
                          Resolve resolve, std::string_view name,
                          mode_t mode = 0);

/// Whether openPath can use openat2 here.
bool haveOpenat2();

/// Makes openPath resolve one component at a time, as on a kernel without
/// openat2 (for tests of that path; not thread-safe).
void forceComponentwiseOpens(bool on);

}  // namespace quillmark::process
