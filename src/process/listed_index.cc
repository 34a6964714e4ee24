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
    const std::string_view element = path.substr(
        at, slash == std::string_view::npos ? slash : slash - at);
    if (element.empty() || element == "." || element == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    at = slash + 1;
  }
}

}  // namespace

void ListedIndex::add(std::string_view path) {
  if (ordered_ && (!cleanRelative(path) ||
                   (!paths_.empty() && !(paths_.back() < path)))) {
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

bool ListedIndex::holdsBelow(std::string_view dir, Cursor& cursor) const {
  if (!ordered_) {
    return false;
  }
  const std::size_t at =
      lowerBound(dir, '/', cursor.key, 0, paths_.size());
  return at < paths_.size() && paths_[at].starts_with(cursor.key);
}

std::size_t ListedIndex::find(std::string_view path, Cursor& cursor) const {
  if (!ordered_) {
    return npos;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view parent = slash == std::string_view::npos
                                      ? std::string_view()
                                      : path.substr(0, slash);
  if (!cursor.valid || parent != cursor.parent) {
    // The paths below `parent` run from "parent/" up to "parent0", '0'
    // being the byte after '/'.
    cursor.from = 0;
    cursor.to = paths_.size();
    if (!parent.empty()) {
      cursor.from = lowerBound(parent, '/', cursor.key, 0, paths_.size());
      cursor.to = lowerBound(parent, '0', cursor.key, cursor.from, paths_.size());
    }
    cursor.parent.assign(parent);
    cursor.valid = true;
  }
  const auto begin = paths_.begin() + static_cast<std::ptrdiff_t>(cursor.from);
  const auto end = paths_.begin() + static_cast<std::ptrdiff_t>(cursor.to);
  const auto it = std::lower_bound(begin, end, path);
  return it != end && *it == path
             ? static_cast<std::size_t>(it - paths_.begin())
             : npos;
}

}  // namespace quillmark::process
