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

/// Where given paths lie: each path's directory with its links, "." and
/// ".." resolved as the system resolves them, joined with its name, as a
/// diff names the file. A directory is resolved once, however many files
/// it holds.
class Locator {
 public:
  /// Where `path` lies; nothing when its directory cannot be resolved or
  /// it names no file in one.
  std::optional<std::string> locate(const std::string& path);

 private:
  std::unordered_map<std::string, std::optional<std::string>> dirs_;
};

}  // namespace quillmark::pre_commit

#endif  // QUILLMARK_PRE_COMMIT_LOCATOR_H_
