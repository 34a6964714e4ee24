/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/listed_index.h"

#include <algorithm>

namespace quillmark::process {

namespace {

// "a/b/c": no leading, trailing or doubled '/', no "." or ".." element.
bool cleanRelative(std::string_view path) {
  if (path.empty()) {
    return false;
  }
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = path.find('/', at);
    const std::string_view element =
        path.substr(at, slash == std::string_view::npos ? slash : slash - at);
    // An empty element is how all three misplaced slashes show up: "/a" gives one first, "a//b" in
    // the middle and "a/" last.
    if (element.empty() || element == "." || element == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    // For "a/" this sets `at` to 2, the size of the path, where substr is still valid and gives
    // the empty last element.
    at = slash + 1;
  }
}

}  // namespace

// Each path is compared only with the one before it, which is enough to prove the whole list
// ascending. Once `ordered_` is false it stays false and later paths skip the check, but they are
// still stored, so positions keep matching the order of the calls.
void ListedIndex::add(std::string_view path) {
  if (ordered_ &&
      (!cleanRelative(path) || (!paths_.empty() && !(paths_.back() < path)))) {
    ordered_ = false;
  }
  paths_.push_back(path);
}

std::size_t ListedIndex::lowerBound(std::string_view dir, char after,
                                    std::string& key, std::size_t from,
                                    std::size_t to) const {
  key.assign(dir).push_back(after);
  const auto begin = paths_.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = paths_.begin() + static_cast<std::ptrdiff_t>(to);
  return static_cast<std::size_t>(
      std::lower_bound(begin, end, std::string_view(key)) - paths_.begin());
}

// The result points into `cursor.levels`, so it holds only until the next lookup with the same
// cursor.
const ListedIndex::Cursor::Level& ListedIndex::below(std::string_view dir,
                                                     Cursor& cursor) const {
  std::vector<Cursor::Level>& levels = cursor.levels;
  if (cursor.used == 0) {
    levels.resize(std::max<std::size_t>(levels.size(), 1));
    // The root's part is fixed at the cursor's first use: a path added later would lie outside it.
    levels[0] = Cursor::Level{"", 0, paths_.size()};
    cursor.used = 1;
  }
  // Level i is the directory of the first i elements of `dir`.
  std::vector<std::size_t>& ends = cursor.ends;
  ends.clear();
  if (!dir.empty()) {
    for (std::size_t at = dir.find('/'); at != std::string_view::npos;
         at = dir.find('/', at + 1)) {
      // For "a/b/c" the ends are 1, 3 and 5, so level 2 is "a/b", the first 3 bytes.
      ends.push_back(at);
    }
    ends.push_back(dir.size());
  }
  const std::size_t depth = ends.size();
  // The deepest level held that lies on the way down to `dir`.
  std::size_t held = std::min(depth, cursor.used - 1);
  // Each level's directory lies within the one before, so the first match from the bottom vouches
  // for all above it. Going from "a/b" to "a/c", level 2 differs and level 1, "a", is kept.
  while (held > 0 && levels[held].dir != dir.substr(0, ends[held - 1])) {
    --held;
  }
  if (levels.size() < depth + 1) {
    // Growing comes before the loop takes references to two levels, which a resize would leave
    // dangling.
    levels.resize(depth + 1);
  }
  cursor.used = depth + 1;
  for (std::size_t i = held + 1; i <= depth; ++i) {
    // The paths below "d" run from "d/" up to "d0", '0' being the byte
    // after '/', within the parent's part.
    const std::string_view d = dir.substr(0, ends[i - 1]);
    const Cursor::Level& parent = levels[i - 1];
    Cursor::Level& level = levels[i];
    // In "a", "a.b", "a/x", "a/y", "a0" the part below "a" is [2, 4): "a.b" sorts before "a/"
    // because '.' is the byte before '/'.
    level.from = lowerBound(d, '/', cursor.key, parent.from, parent.to);
    level.to = lowerBound(d, '0', cursor.key, level.from, parent.to);
    level.dir.assign(d);
  }
  return levels[depth];
}

bool ListedIndex::holdsBelow(std::string_view dir, Cursor& cursor) const {
  if (!ordered_) {
    return false;
  }
  const Cursor::Level& level = below(dir, cursor);
  return level.from < level.to;
}

std::size_t ListedIndex::find(std::string_view path, Cursor& cursor) const {
  if (!ordered_) {
    return npos;
  }
  const std::size_t slash = path.rfind('/');
  const Cursor::Level& level =
      below(slash == std::string_view::npos ? std::string_view()
                                            : path.substr(0, slash),
            cursor);
  const auto begin = paths_.begin() + static_cast<std::ptrdiff_t>(level.from);
  const auto end = paths_.begin() + static_cast<std::ptrdiff_t>(level.to);
  const auto it = std::lower_bound(begin, end, path);
  // The search gives the first path not before `path`, which may be a different one, hence the
  // comparison.
  return it != end && *it == path
             ? static_cast<std::size_t>(it - paths_.begin())
             : npos;
}

}  // namespace quillmark::process
