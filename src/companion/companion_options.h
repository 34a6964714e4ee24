/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The companions' options, declared once: each program's flags, the
// configuration file's keys and the option lines of each --help are made
// from the one table, so that an option added here reaches all three.

#include <quillmark/process/process.h>

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "companion/companion.h"
#include "process/comment_style.h"

namespace quillmark::companion {

/// What an option takes: nothing (a switch), a value of which the last one
/// given counts, or a value that may be given again and again.
enum class Takes { nothing, value, list };

/// What the configuration key of an option holds.
enum class KeyKind {
  none,     // the option is the run's, not the project's: no key
  path,     // a string: a path, relative to the file
  text,     // a string
  year,     // a string or an integer
  list,     // an array of strings
  paths,    // an array of strings: paths, relative to the file
  boolean,  // true or false: a switch
};

struct OptionDef {
  std::string_view name;        // without dashes
  std::string_view alias = {};  // a one-letter name beside it ("h")
  Takes takes = Takes::nothing;
  std::string_view arg = {};  // the value as --help names it ("FILE")
  std::string_view key = {};  // the configuration key, empty for none
  KeyKind keyKind = KeyKind::none;
  Companion programs = kBoth;
  std::string_view help = {};
  /// The hook's help, where the option does something else there; empty
  /// when `help` serves both.
  std::string_view preCommitHelp = {};
};

/// Every option of either companion, in the order --help lists them.
std::span<const OptionDef> companionOptions();

/// The option as written on a command line: "-i" for one letter, else
/// "--name".
std::string dashed(std::string_view name);

/// The flags `program` (one Companion bit) takes, for parseCommandLine.
std::vector<FlagDef> flagDefs(Companion program);

/// The option lines of `program`'s --help: each option's name and value,
/// then its help wrapped from `column` to 79 columns; a name too wide for
/// the column stands on a line of its own.
std::string optionLines(Companion program, std::size_t column);

/// Applies the options both companions give the engine alike to
/// `options`: -i, --style, --holder, --old (with the bytes the
/// configuration read for it), --spdx, --exact-year and the year of --year
/// or --update-year. Gives the style table --style makes, or the usage
/// error: a style the table refuses, or a year option that is wrong.
std::variant<process::StyleTable, std::string> applySharedOptions(
    const CommandLine& line, process::Options& options);

}  // namespace quillmark::companion
