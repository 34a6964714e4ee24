/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/listed_path.h"

#include <quillmark/process/error.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "process/paths.h"

namespace quillmark::process {

std::optional<std::string> ListedPathCheck::refuse(std::string_view listed,
                                                   const std::string& path,
                                                   const std::string& root) {
  std::string p = path;
  std::string r = root;
  if ((p.front() == '/') != (r.front() == '/')) {
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      return "the working directory: " + errnoText(errno);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    std::string& relative = p.front() == '/' ? r : p;
    relative = cleanPath(cwd + "/" + relative);
  }
  std::size_t below = 0;  // where the part beneath the root starts in p
  bool beneath = false;
  if (r == ".") {
    beneath = p != "." && p.front() != '/' && p != ".." &&
              p.compare(0, 3, "../") != 0;
  } else if (r == "/") {
    beneath = p.size() > 1;
    below = 1;
  } else {
    beneath = p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
              p[r.size()] == '/';
    below = r.size() + 1;
  }
  if (!beneath) {
    for (std::size_t at = 0; at <= listed.size();) {
      std::size_t end = listed.find('/', at);
      if (end == std::string_view::npos) {
        end = listed.size();
      }
      if (listed.substr(at, end - at) == "..") {
        return "climbs out of the root " + root + " with \"..\"";
      }
      at = end + 1;
    }
    return "not beneath the root " + root;
  }
  // The directories from the root down, each looked at once for a run of
  // paths in the same directory.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash < path.size() - (p.size() - below)) {
    return std::nullopt;
  }
  const std::string_view parent(path.data(), slash);
  if (parent == checkedParent_) {
    return std::nullopt;
  }
  const std::size_t first = path.size() - (p.size() - below);
  for (std::size_t at = path.find('/', first);
       at != std::string::npos && at <= slash; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, at);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return "the directory " + dir + " on its way is a link";
    }
  }
  checkedParent_.assign(parent);
  return std::nullopt;
}

}  // namespace quillmark::process
