/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// A companion's command line with the project's configuration file merged
// into it: the file found at the top of the work tree, or named by
// --config, read and applied before the program sees its options.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "companion/companion.h"
#include "companion/config_file.h"
#include "quillmark/output.h"

namespace quillmark::companion {

/// The git work tree the current directory lies in: its top, the first
/// directory upwards from it that holds a ".git" entry (a directory, or a
/// file for a worktree or a submodule), as an absolute path with no link
/// in it; and the way up to it from the current directory ("../../", or
/// empty at the top). Nothing when no directory above holds one.
struct WorkTree {
  std::string top;
  std::string up;
};
std::optional<WorkTree> findWorkTree();

/// The configuration file that governs the current directory: the first
/// directory upwards from it that holds a ".git" entry (a directory, or a
/// file for a worktree or a submodule) holds it. Empty when there is no
/// such directory; otherwise the file's path from the current directory
/// ("../../.quillmark.toml", say), whether it exists or not.
std::string findConfig();

/// Parses a companion's command line (as parseCommandLine; `defs` hold
/// --config FILE and --no-config, which this reads) and merges the
/// configuration file into it: the one findConfig names when present, or the
/// one --config names. -h, --help and --version are answered on `out`,
/// reading no configuration. On an error writes its message to `err` (with
/// the synopsis for a usage error) and gives the exit status instead; so too
/// the status of a command line answered.
std::variant<CommandLine, int> readCommandLine(
    const Program& program, const std::vector<std::string>& args,
    std::span<const FlagDef> defs, Positionals positionals, Output& out,
    Output& err);

}  // namespace quillmark::companion
