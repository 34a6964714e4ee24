/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// A list of paths beneath a root, in ascending byte order, as git lists its
// index: a run over it can walk the root as any run does, going only into
// the directories that hold a listed path and judging only listed entries,
// in place of looking up each listed path on its own. The walk learns each
// entry's type from its directory's listing; a path looked up alone costs
// a look at the file and one at every directory on its way.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::process {

class ListedIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  /// What one thread keeps from one lookup to the next: for the directory
  /// it looked in last and each directory on the way down to it, the part
  /// of the list below it. A walk that goes down into a directory and back
  /// out finds each part once, within its parent's.
  struct Cursor {
    struct Level {
      std::string dir;  // "" for the root
      std::size_t from = 0;
      std::size_t to = 0;
    };
    std::vector<Level> levels;  // [0, used) hold; the rest keep their room
    std::size_t used = 0;
    std::vector<std::size_t> ends;  // where each element of a path ends
    std::string key;
  };

  /// Adds the next path of the list. The view must stay valid as long as
  /// this index. A list out of order, or one that names a path twice or
  /// not as "a/b" does ("./a", "a//b", "/a"), still holds its paths, but
  /// finds none and holds nothing below any directory: a walk that uses it
  /// must look up on its own each listed path it did not reach.
  void add(std::string_view path);

  /// Whether every path added is clean, relative and after the one before.
  bool ordered() const { return ordered_; }

  std::size_t size() const { return paths_.size(); }
  std::string_view operator[](std::size_t i) const { return paths_[i]; }

  /// Once every path is added, from any number of threads, each with its
  /// own cursor: whether some path lies below the directory `dir` (a path
  /// beneath the root, never empty).
  bool holdsBelow(std::string_view dir, Cursor& cursor) const;

  /// Once every path is added: where `path` is in the list, or npos.
  /// Looking up the entries of one directory after another, as a walk
  /// does, costs a search of that directory's part of the list.
  std::size_t find(std::string_view path, Cursor& cursor) const;

 private:
  // The part of the list below `dir` ("" for the root).
  const Cursor::Level& below(std::string_view dir, Cursor& cursor) const;

  // The first path not before `dir` followed by `after`, in [from, to).
  std::size_t lowerBound(std::string_view dir, char after, std::string& key,
                         std::size_t from, std::size_t to) const;

  std::vector<std::string_view> paths_;
  bool ordered_ = true;
};

}  // namespace quillmark::process
