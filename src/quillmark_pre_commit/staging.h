/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#ifndef QUILLMARK_PRE_COMMIT_STAGING_H_
#define QUILLMARK_PRE_COMMIT_STAGING_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmark::pre_commit {

/// Marks a file given again, judged where it was first given.
inline constexpr std::size_t kRepeated = static_cast<std::size_t>(-1);

/// One file to judge, with the name a diff gives it (none: the file lies
/// outside the work tree, where git apply cannot reach it).
struct Staged {
  const std::string* path;  // one of the files given
  std::optional<std::string> diffName;
};

/// The files to judge, and for each file given the one judged for it, or
/// kRepeated. A file given twice, by one spelling or two, is judged once:
/// two rewrites of one file at once would each find it changed under the
/// other. It is reported where it is first given.
struct Staging {
  std::vector<Staged> staged;
  std::vector<std::size_t> judgedAs;
};

/// Stages `files`, which must outlive the result. With `diffTop`, the top
/// of the work tree, each file gets the name its diff gives it.
Staging stage(std::span<const std::string> files, const std::string* diffTop);

}  // namespace quillmark::pre_commit

#endif  // QUILLMARK_PRE_COMMIT_STAGING_H_
