/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Applies a diff with git, as a reviewer of the hook's dry run would.

#include <cstdlib>
#include <string>

#include "temp_tree.h"

namespace quillmark::testing {

inline bool gitInstalled() {
  return std::system("command -v git >/dev/null 2>&1") == 0;
}

/// Runs `git apply` on `patch` in the directory `dir` (outside any
/// repository); gives git's exit status and what it said.
inline std::pair<int, std::string> gitApply(const std::string& dir,
                                            const std::string& patch) {
  TempTree scratch;
  scratch.write("change.patch", patch);
  const std::string command =
      "cd '" + dir + "' && GIT_CEILING_DIRECTORIES=/ git apply '" +
      scratch.path("change.patch") + "' 2>'" + scratch.path("said") + "'";
  const int status = std::system(command.c_str());
  return {status, scratch.read("said")};
}

}  // namespace quillmark::testing
