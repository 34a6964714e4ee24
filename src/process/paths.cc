/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/paths.h"

#include <string>

namespace quillmark::process {

std::string cleanPath(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // out[0, dotdot) cannot be backtracked over
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' &&
               (r + 2 == n || path[r + 2] == '/')) {
      // Reading `path[r + 1]` above stays in range because a "." that ends the path was taken by
      // the branch before.
      r += 2;
      if (out.size() > dotdot) {
        // For "a/b/.." `out` is "a/b"; `w` goes from 2 to the slash at 1, leaving "a".
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') {
          --w;
        }
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) {
          out.push_back('/');
        }
        out.append("..");
        // A kept ".." becomes part of the fixed front, so "../.." keeps both. In a rooted path it
        // is dropped instead: "/.." gives "/".
        dotdot = out.size();
      }
    } else {
      if (out.size() > (rooted ? 1U : 0U)) {
        out.push_back('/');
      }
      for (; r < n && path[r] != '/'; ++r) {
        out.push_back(path[r]);
      }
    }
  }
  // Reached by relative paths that cancel out, such as "a/..".
  if (out.empty()) {
    return ".";
  }
  return out;
}

}  // namespace quillmark::process
