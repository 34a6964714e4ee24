/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// quillmark-pre-commit: puts the license header into the files a commit
// stages, all of them in one process.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmark/print.h"

namespace quillmark::pre_commit {

/// Fixed points inside a run, for tests that change a file at just that
/// moment.
struct TestPoints {
  /// Called with a file's path after its new content is written to the
  /// temporary file and before that file takes its place.
  std::function<void(const std::string& path)> beforeCommit;
};

/// Runs the whole program on `args` (program name first), writing what it
/// did to `out` and usage errors to `err`; gives the exit status. Rewritten
/// files get their old permission bits less the file-creation mask, which
/// the program's main clears.
int runPreCommit(const std::vector<std::string>& args, Output& out, Output& err,
                 const TestPoints& points = {});

}  // namespace quillmark::pre_commit
