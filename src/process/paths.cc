/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/paths.h"

#include <cerrno>
#include <string>

#include "process/unique_fd.h"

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
      r += 2;
      if (out.size() > dotdot) {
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
  if (out.empty()) {
    return ".";
  }
  return out;
}

int openLong(int dirfd, const std::string& path, int flags, mode_t mode) {
  int fd = ::openat(dirfd, path.c_str(), flags, mode);
  if (fd >= 0 || errno != ENAMETOOLONG || path.size() < kPathMax) {
    return fd;
  }
  UniqueFd base;
  int at = dirfd;
  std::size_t pos = 0;
  std::string piece;
  while (path.size() - pos >= kPathMax) {
    // Cut at the last "/" that leaves a piece shorter than the limit.
    std::size_t cut = path.rfind('/', pos + kPathMax - 1);
    if (cut == std::string::npos || cut < pos) {
      errno = ENAMETOOLONG;  // a single name longer than any path may be
      return -1;
    }
    piece.assign(path, pos, cut - pos);
    if (piece.empty()) {
      piece.assign(1, '/');  // the leading "/" of an absolute path
    }
    int next = ::openat(at, piece.c_str(), kSearchFlags);
    if (next < 0) {
      return -1;
    }
    base.reset(next);
    at = next;
    pos = cut + 1;
    while (pos < path.size() && path[pos] == '/') {
      ++pos;
    }
  }
  // A path that ends with "/" has nothing left after its last piece.
  return ::openat(at, pos < path.size() ? path.c_str() + pos : ".", flags,
                  mode);
}

}  // namespace quillmark::process
