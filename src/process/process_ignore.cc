/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/process_ignore.h"

#include <algorithm>

namespace quillmark::process {

bool shouldIgnoreExtension(std::string_view path,
                           const std::vector<std::string>& extensions) {
  std::size_t slash = path.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  return std::none_of(extensions.begin(), extensions.end(),
                      [ext](const std::string& e) { return e == ext; });
}

namespace {

// Counts the segments of `s` split at "/", empty ones included.
std::size_t countSegments(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '/')) + 1;
}

// True when the segments of `path` starting at byte `start` (a segment
// boundary) begin with all the segments of `entry`: the entry must end exactly
// where a path segment ends.
bool segmentsMatchAt(std::string_view path, std::size_t start,
                     std::string_view entry) {
  if (path.size() - start < entry.size()) {
    return false;
  }
  if (path.compare(start, entry.size(), entry) != 0) {
    return false;
  }
  std::size_t end = start + entry.size();
  return end == path.size() || path[end] == '/';
}

bool entryMatches(std::string_view path, std::size_t pathSegments,
                  std::string_view entry) {
  std::size_t entrySegments = countSegments(entry);
  if (entrySegments > pathSegments) {
    return false;
  }
  // Windows start at segment 0 and at every byte after a "/", up to the last
  // one that leaves room for the whole entry.
  std::size_t windows = pathSegments - entrySegments + 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < windows; ++i) {
    if (segmentsMatchAt(path, start, entry)) {
      return true;
    }
    start = path.find('/', start) + 1;
  }
  return false;
}

}  // namespace

bool shouldIgnorePath(std::string_view path,
                      const std::vector<std::string>& ignorePaths) {
  if (ignorePaths.empty()) {
    return false;
  }
  std::size_t pathSegments = countSegments(path);
  return std::any_of(ignorePaths.begin(), ignorePaths.end(),
                     [&](const std::string& entry) {
                       return entryMatches(path, pathSegments, entry);
                     });
}

}  // namespace quillmark::process
