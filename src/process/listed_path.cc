/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/listed_path.h"

#include <quillmark/process/error.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "process/paths.h"

namespace quillmark::process {

ListedRoot::ListedRoot(std::string_view root) : root_(cleanPath(root)) {
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    cwdError_ = "the working directory: " + errnoText(errno);
    return;
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  cwd_ = std::move(cwd);
}

std::optional<std::size_t> ListedRoot::beneath(std::string_view path) const {
  std::string_view p = path;
  std::string_view r = root_;
  std::string joined;  // the relative one of the two, from the working dir
  if ((p.front() == '/') != (r.front() == '/')) {
    if (cwd_.empty()) {
      return std::nullopt;
    }
    std::string_view& relative = p.front() == '/' ? r : p;
    joined = cleanPath(cwd_ + "/" + std::string(relative));
    relative = joined;
  }
  std::size_t below = 0;  // where the part beneath the root starts in p
  bool inside = false;
  if (r == ".") {
    inside = p != "." && p.front() != '/' && p != ".." &&
             p.compare(0, 3, "../") != 0;
  } else if (r == "/") {
    inside = p.size() > 1;
    below = 1;
  } else {
    inside = p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
             p[r.size()] == '/';
    below = r.size() + 1;
  }
  if (!inside) {
    return std::nullopt;
  }
  // The part beneath the root ends both p and path.
  return path.size() - (p.size() - below);
}

std::string ListedRoot::refusal(std::string_view listed,
                                std::string_view path) const {
  if ((path.front() == '/') != (root_.front() == '/') && cwd_.empty()) {
    return cwdError_;
  }
  for (std::size_t at = 0; at <= listed.size();) {
    std::size_t end = listed.find('/', at);
    if (end == std::string_view::npos) {
      end = listed.size();
    }
    if (listed.substr(at, end - at) == "..") {
      return "climbs out of the root " + root_ + " with \"..\"";
    }
    at = end + 1;
  }
  return "not beneath the root " + root_;
}

std::optional<std::string> ListedWayCheck::linkOnTheWay(const std::string& path,
                                                        std::size_t first) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash < first) {
    return std::nullopt;
  }
  const std::string_view parent(path.data(), slash);
  // The directories from the root down, each looked at once while the
  // paths stay below it: those this parent shares with the last one
  // checked (from the same place beneath the root) are known to be none.
  std::size_t from = first;
  if (first == checkedFirst_ && !checkedParent_.empty()) {
    if (parent == checkedParent_) {
      return std::nullopt;
    }
    const std::size_t common =
        std::mismatch(parent.begin(), parent.end(), checkedParent_.begin(),
                      checkedParent_.end())
            .first -
        parent.begin();
    // The longest directory of both: it ends where both have a "/" or end.
    for (std::size_t at = common; at > first; --at) {
      const bool endsHere = at == parent.size() || parent[at] == '/';
      const bool endsThere =
          at == checkedParent_.size() || checkedParent_[at] == '/';
      if (endsHere && endsThere) {
        from = at + 1;
        break;
      }
    }
  }
  for (std::size_t at = path.find('/', from);
       at != std::string::npos && at <= slash; at = path.find('/', at + 1)) {
    dir_.assign(path, 0, at);
    struct stat st {};
    if (::lstat(dir_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return "the directory " + dir_ + " on its way is a link";
    }
  }
  checkedParent_.assign(parent);
  checkedFirst_ = first;
  return std::nullopt;
}

}  // namespace quillmark::process
