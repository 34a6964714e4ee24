/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Whether a path handed to a run in a list, in place of the walk, may be
// judged: one the walk would never have reached is refused with its reason.
// The check comes in two parts, so that the thread handing out the paths
// only compares strings: where a path lies against the root (no system
// call), and whether a directory on its way down is a link (one look at
// each, made by whichever thread then judges the file).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::process {

/// The root of a list run, against which listed paths are placed. Compared
/// lexically; a relative path and an absolute one are compared from the
/// working directory, taken once when this is made. Safe to use from many
/// threads at once.
class ListedRoot {
 public:
  /// `root` as the run was given it.
  explicit ListedRoot(std::string_view root);

  /// The root, cleaned.
  const std::string& root() const { return root_; }

  /// Where the part of `path` (cleaned) beneath the root starts in it;
  /// nothing when `path` is not beneath the root. Allocates only when one
  /// of the two is relative and the other absolute.
  std::optional<std::size_t> beneath(std::string_view path) const;

  /// Why `path` (`listed` cleaned), for which beneath() gave nothing, is
  /// not judged: it climbs out of the root by a ".." element, it lies
  /// elsewhere, or the working directory could not be had to compare it.
  std::string refusal(std::string_view listed, std::string_view path) const;

 private:
  std::string root_;
  std::string cwd_;       // cleaned; empty when it could not be had
  std::string cwdError_;  // why it could not be had
};

/// Whether a directory on the way down from the root to a listed path is a
/// link, which the walk would never have gone through. One per thread:
/// each directory is looked at once for a run of paths below it.
class ListedWayCheck {
 public:
  /// Why `path` is not judged, for a directory on its way below `first`
  /// (where the part beneath the root starts, as ListedRoot::beneath gave
  /// it) that is a link. Nothing when there is none.
  std::optional<std::string> linkOnTheWay(const std::string& path,
                                          std::size_t first);

 private:
  // The parent of the last path checked, no directory on its way a link,
  // and where the part beneath the root started in it.
  std::string checkedParent_;
  std::size_t checkedFirst_ = 0;
  std::string dir_;  // room for the directory looked at
};

}  // namespace quillmark::process
