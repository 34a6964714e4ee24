/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Whether a path handed to a run in a list, in place of the walk, may be
// judged: one the walk would never have reached is refused with its reason.

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::process {

/// Checks the paths of one list, in order; a run of paths in the same
/// directory costs one look at the directories on their way.
class ListedPathCheck {
 public:
  /// Why `path` (`listed` cleaned) is not judged beneath `root` (cleaned):
  /// it lies outside the root (by a ".." element or otherwise), or a
  /// directory on its way down from the root is a link, which the walk
  /// would never have gone through. Nothing when it may be judged.
  /// Compared lexically; a relative path and an absolute one are compared
  /// from the working directory.
  std::optional<std::string> refuse(std::string_view listed,
                                    const std::string& path,
                                    const std::string& root);

 private:
  std::string checkedParent_;  // of a listed path, known to hold no link
};

}  // namespace quillmark::process
