/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_pre_commit/locator.h"

#include <cstdlib>
#include <string_view>

namespace quillmark::pre_commit {

// Splits the path at its last slash, resolves only the directory through realpath and appends the
// name untouched, so a file that is itself a link keeps its own name.
std::optional<std::string> Locator::locate(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  // A trailing slash leaves the name empty, so "a/b/" gives nothing.
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  // A new entry starts empty and stays so when realpath fails, so failures are remembered too.
  auto [at, added] = dirs_.try_emplace(dir);
  if (added) {
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
      at->second = real;
      std::free(real);
    }
  }
  if (!at->second) {
    return std::nullopt;
  }
  std::string where = *at->second;
  // The root already ends in a slash: "/x" must not become "//x".
  if (where != "/") {
    where.push_back('/');
  }
  where.append(name);
  return where;
}

}  // namespace quillmark::pre_commit
