/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#ifndef QUILLMARK_PRE_COMMIT_LOCATOR_H_
#define QUILLMARK_PRE_COMMIT_LOCATOR_H_

#include <optional>
#include <string>
#include <unordered_map>

namespace quillmark::pre_commit {

/// Where staged paths lie: each path's directory with its links, "." and
/// ".." resolved as the system resolves them, joined with its name. Two
/// spellings of one file ("x.c", "./x.c", "sub/../x.c", an absolute path)
/// lie in one place.
///
/// A commit touches thousands of directories and the hook looks them up
/// before any thread starts, so each is looked up once: a directory that is
/// no link, below one already resolved, costs a single lstat rather than a
/// lookup of every step from the root.
class Locator {
 public:
  /// Where `path` lies; nothing when its directory cannot be resolved or
  /// it names no file in one.
  std::optional<std::string> locate(const std::string& path);

 private:
  const std::optional<std::string>& resolve(const std::string& dir);

  std::unordered_map<std::string, std::optional<std::string>> dirs_;
};

}  // namespace quillmark::pre_commit

#endif  // QUILLMARK_PRE_COMMIT_LOCATOR_H_
