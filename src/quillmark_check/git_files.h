/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The files a check is given instead of walking its root: those git tracks,
// or a list read from a file.

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmark::check {

/// Why no list could be had: a message of ours (one line, no line end), or
/// git's own refusal, shown as git worded it.
struct ListFailure {
  std::string message;
  bool gitWords = false;
};

/// A list of paths as read, held once: each path is `prefix` followed by
/// one of `paths`, views into `text`.
struct ListedPaths {
  std::shared_ptr<const std::string> text;
  std::vector<std::string_view> paths;
  std::string prefix;
};

using FileList = std::variant<ListedPaths, ListFailure>;

/// The files git tracks beneath `root`, each as `root`/PATH, left out those
/// the work tree does not hold (skip-worktree entries); with `submodules`,
/// the files of checked-out submodules too. git runs without a shell.
FileList trackedFiles(const std::string& root, bool submodules);

/// Splits a list of paths at NUL bytes (`nul`) or at line ends; empty
/// entries drop out. The views are into `text`.
std::vector<std::string_view> splitList(std::string_view text, bool nul);

/// Reads the list at `file` ("-": the standard input) and splits it.
FileList readList(const std::string& file, bool nul);

}  // namespace quillmark::check
