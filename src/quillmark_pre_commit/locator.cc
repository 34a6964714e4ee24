/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_pre_commit/locator.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace quillmark::pre_commit {

namespace {

std::optional<std::string> realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return std::nullopt;
  }
  std::string out(real);
  std::free(real);
  return out;
}

// The directory `path` names a step inside, as written: "." for a bare
// name, "/" for a name at the root. Empty when `path` is one of those.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return path == "." ? std::string() : std::string(".");
  }
  if (slash == 0) {
    return path == "/" ? std::string() : std::string("/");
  }
  return path.substr(0, slash);
}

// Whether the last step of `dir` can be joined to its parent's resolved
// path as it is: a plain name ("." and ".." move, and an empty step from
// "a//b" is better left to the system).
bool plainLastStep(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  const std::string_view last = slash == std::string::npos
                                    ? std::string_view(dir)
                                    : std::string_view(dir).substr(slash + 1);
  return !last.empty() && last != "." && last != "..";
}

}  // namespace

const std::optional<std::string>& Locator::resolve(const std::string& dir) {
  if (auto at = dirs_.find(dir); at != dirs_.end()) {
    return at->second;
  }
  // The steps above `dir` not yet resolved, nearest first; resolved from
  // the top down, each on the one above it.
  std::vector<std::string> chain{dir};
  for (std::string up = parentOf(dir);
       !up.empty() && plainLastStep(chain.back()) && !dirs_.contains(up);
       up = parentOf(up)) {
    chain.push_back(up);
  }
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    std::optional<std::string> real;
    const std::string up = parentOf(*step);
    const auto parent = up.empty() ? dirs_.end() : dirs_.find(up);
    struct stat st;
    if (parent == dirs_.end() || !plainLastStep(*step)) {
      real = realPath(*step);
    } else if (!parent->second) {
      // Below a directory that cannot be resolved, nothing can be.
    } else if (::lstat(step->c_str(), &st) != 0) {
      // Gone, or not reachable: as the system would answer.
    } else if (S_ISDIR(st.st_mode)) {
      const std::size_t slash = step->rfind('/');
      const std::string& above = *parent->second;
      real = above + (above == "/" ? "" : "/") +
             (slash == std::string::npos ? *step : step->substr(slash + 1));
    } else if (S_ISLNK(st.st_mode)) {
      real = realPath(*step);
    }
    dirs_.emplace(*step, std::move(real));
  }
  return dirs_.find(dir)->second;
}

std::optional<std::string> Locator::locate(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  const std::optional<std::string>& real = resolve(dir);
  if (!real) {
    return std::nullopt;
  }
  std::string where;
  where.reserve(real->size() + 1 + name.size());
  where.append(*real);
  if (*real != "/") {
    where.push_back('/');
  }
  where.append(name);
  return where;
}

}  // namespace quillmark::pre_commit
