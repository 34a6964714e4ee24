/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Whether a path handed to a run in a list, in place of the walk, may be
// judged: one the walk would never have reached is refused with its reason.
// The check comes in two parts: where a path lies against the root (by
// comparing strings, and only for a path they cannot place, by looking at
// the directories it names), and whether a directory on its way down is a
// link (one look at each, made by whichever thread then judges the file).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::process {

/// The root of a list run, against which listed paths are placed by where
/// they lie, however root and path are written: relative to the working
/// directory (taken once, when this is made) or absolute, through a link
/// above the root or not. Safe to use from many threads at once.
class ListedRoot {
 public:
  /// `root` as the run was given it.
  explicit ListedRoot(std::string_view root);

  /// The root, cleaned.
  const std::string& root() const { return root_; }

  /// The part of `path` (cleaned) beneath the root: a path relative to the
  /// root with no "." or ".." element, never empty, NUL-terminated. A view
  /// of the end of `path` when it is written there, else of `room`.
  /// Nothing when `path` does not lie beneath the root. A path written as
  /// the root is costs no system call; one written otherwise (another form,
  /// a link above the root) a look at each directory it names, until one is
  /// the root.
  std::optional<std::string_view> beneath(const std::string& path,
                                          std::string& room) const;

  /// Why `path` (`listed` cleaned), for which beneath() gave nothing, is
  /// not judged: it climbs out of the root by a ".." element, it lies
  /// elsewhere, or the working directory could not be had to compare it.
  std::string refusal(std::string_view listed, std::string_view path) const;

 private:
  std::optional<std::string_view> placedAbsolute(const std::string& path,
                                                 std::string& room) const;
  bool isRoot(const std::string& dir) const;

  std::string root_;
  std::string absolute_;  // the root from the working directory, cleaned
  std::string resolved_;  // with every link resolved; empty when unknown
  std::string cwd_;       // cleaned; empty when it could not be had
  std::string cwdError_;  // why it could not be had
  std::uint64_t dev_ = 0;
  std::uint64_t ino_ = 0;
  bool known_ = false;  // whether dev_ and ino_ are the root's
};

/// Whether a directory on the way down from the root to a listed path is a
/// link, which the walk would never have gone through. One per thread:
/// each directory is looked at once for a run of paths below it.
class ListedWayCheck {
 public:
  /// Why the path `below` the root (as ListedRoot::beneath gave it) is not
  /// judged, for a directory on its way that is a link, named from `root`.
  /// Nothing when there is none.
  std::optional<std::string> linkOnTheWay(const std::string& root,
                                          std::string_view below);

 private:
  // The root and the parent of the last path checked, no directory on its
  // way a link.
  std::string checkedRoot_;
  std::string checkedParent_;
  std::string dir_;  // room for the directory looked at
};

}  // namespace quillmark::process
