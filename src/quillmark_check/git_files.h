/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The files a check is given instead of walking its root: those git tracks,
// or a list read from a file.

#include <quillmark/process/process.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmark::check {

/// Why no list could be had: a message of ours (one line, no line end), or
/// git's own refusal, shown as git worded it but for the characters that
/// are unsafe to show (showText).
struct ListFailure {
  std::string message;
  bool gitWords = false;
};

/// A list of paths as read, held once: the source hands them to the run
/// one at a time, each as `prefix` followed by the path the source gives.
struct ListedPaths {
  std::shared_ptr<process::ListedSource> source;
  std::string prefix;
  /// Set when the list is read as the run asks for it (git's): once the
  /// run is over, why it could not be had whole, if it could not.
  std::function<std::optional<ListFailure>()> failure;
};

using FileList = std::variant<ListedPaths, ListFailure>;

/// The files git tracks beneath `root`, each as `root`/PATH, left out those
/// the work tree does not hold (skip-worktree entries); with `submodules`,
/// the files of checked-out submodules too. git runs without a shell, and
/// its list is read once the run asks for it: git's refusal to list them
/// is known from ListedPaths::failure.
FileList trackedFiles(const std::string& root, bool submodules);

/// Reads the list at `file` ("-": the standard input).
FileList readList(const std::string& file, bool nul);

}  // namespace quillmark::check
