/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The configuration file both companions read, .quillmark.toml: a project
// states its policy (header, ignores, styles, holders, old headers, the year
// rule, the git selection) once, and the hook entry, the CI command and the
// developer's shell all follow it. Its keys are the companions' long option
// names; each becomes the option it names, placed before the command line's
// own, so that a single value given on the command line wins and a list
// given there adds to the file's.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "companion/companion.h"
#include "quillmark/output.h"

namespace quillmark::companion {

/// The name the file is looked for under, at the top of the work tree.
constexpr std::string_view kConfigName = ".quillmark.toml";

/// Far above any project's policy: a larger file is refused unread, so that
/// a repository cannot make the companions hold or parse without bound.
constexpr std::size_t kConfigFileLimit = std::size_t{1} << 20;

/// How deeply a file may nest tables, arrays and dotted keys: a valid file
/// nests two levels at most, and the parser recurses once per level, so a
/// deeper file is refused before it is parsed.
constexpr std::size_t kConfigDepthLimit = 32;

/// How much of a key a message shows: a longer one is cut, with "...".
constexpr std::size_t kShownKeyLimit = 64;

/// What a companion's positional arguments are: quillmark-check's header
/// file, source path and extensions, or quillmark-pre-commit's header file
/// and the files to judge.
enum class Positionals { headerRootExtensions, headerFiles };

/// One key of a configuration file, its value as text: one string for a
/// single value, "true" for a switch that is on, each element of a list.
struct ConfigEntry {
  std::string key;
  std::size_t line = 0;
  std::vector<std::string> values;
};

/// A configuration file read and checked against the table of keys, its
/// keys in the order they appear. A switch set to false is left out.
struct Config {
  std::vector<ConfigEntry> entries;
};

/// Where a configuration file is wrong: its line (0 when none applies),
/// the key (empty for text that is not TOML) and why.
struct ConfigError {
  std::size_t line = 0;
  std::string key;
  std::string reason;
};

/// Reads the text of a configuration file: TOML, each key one of the table's
/// with a value of its type and, for a year or a style, of its form. Text
/// past kConfigFileLimit or nested past kConfigDepthLimit is refused before
/// it is parsed. Touches no file.
std::variant<Config, ConfigError> parseConfig(std::string_view text);

/// "PROGRAM: SHOWN:LINE: KEY: REASON", SHOWN the file as the user finds it;
/// the path and the key quoted as the companions quote a path.
std::string configMessage(std::string_view program, std::string_view shown,
                          const ConfigError& error);

/// The top of the git work tree that the absolute directory `dir`, with no
/// link in it, lies in: the first directory upwards from it, itself first,
/// that holds a ".git" entry (a directory, or a file for a worktree or a
/// submodule); and how many directories up from `dir` it is. Nothing when
/// none does.
struct GitTop {
  std::string top;
  std::size_t steps = 0;
};
std::optional<GitTop> gitTopAbove(std::string dir);

/// Merges `config`, read from a file in the directory `dir` (as written from
/// the current directory), into `line`: each key the companion has, going by
/// `defs` and `positionals`, becomes its option in front of the command
/// line's; the paths it holds are turned from the file's directory into
/// paths from the current one. When the file names the header, the header
/// is put before the positional arguments (and for quillmark-check the
/// source path and extensions are filled in when none are given). The
/// header and old header files are the repository's to name: each must be
/// a regular file inside the work tree that holds the configuration file
/// (the nearest directory upwards from it with a ".git" entry, else its
/// own), reached by no link out of it, and readable by the header file's
/// bounded reader. Each is read once, there, and its bytes go into
/// `line.readFiles` under the path put on the line. Gives the error at the
/// key when one is not.
std::variant<std::monostate, ConfigError> applyConfig(
    const Config& config, std::string_view dir, std::span<const FlagDef> defs,
    Positionals positionals, CommandLine& line);

}  // namespace quillmark::companion
