/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// What the companion programs share: their command-line syntax, their exit
// statuses and the words with which they name an outcome.

#include <quillmark/process/process.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "process/comment_style.h"
#include "quillmark/print.h"

namespace quillmark::companion {

/// Exit statuses: every selected file holds the header (or, for the hook,
/// nothing was changed); some file needs attention; the command line or the
/// header file is wrong.
constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

/// The release this build belongs to.
std::string_view version();

/// One option: its name without dashes, and whether it takes a value.
struct FlagDef {
  std::string_view name;
  bool takesValue = false;
};

/// A command line taken apart: the options given, each with its value
/// ("true" for a switch), in order, then the positional arguments.
struct CommandLine {
  std::vector<std::pair<std::string, std::string>> flags;
  std::vector<std::string> positional;

  /// The last value given for `name`, or null.
  const std::string* last(std::string_view name) const;
  bool has(std::string_view name) const { return last(name) != nullptr; }
  /// Every value given for `name`, in order (a repeatable option).
  std::vector<std::string> all(std::string_view name) const;

  /// Header files read already, each by the path this line gives for it:
  /// the configuration's header and old header files, read where they were
  /// checked. The program uses these bytes and never opens such a path
  /// again, which might by then name another file.
  std::vector<std::pair<std::string, std::string>> readFiles;
  /// The bytes read for `path`, or null when it was not read.
  const std::string* readFile(std::string_view path) const;
};

/// Parses `args` (program name first). Options come first and may be written
/// with one dash or two; a value follows "=" or comes as the next argument.
/// The first argument that is not an option, or "--", ends them, so that a
/// file named "-x.c" after the header file is taken as a file. Gives the
/// message of a usage error instead.
std::variant<CommandLine, std::string> parseCommandLine(
    const std::vector<std::string>& args, std::span<const FlagDef> defs);

/// The companion programs, as bits: an option belongs to one or both.
enum Companion : unsigned { kCheck = 1, kPreCommit = 2, kBoth = 3 };

/// A companion's name and the texts of its usage and help. Its --help is
/// `help`, the option lines the table of options makes for it (each
/// option's help starting at `column`), then `helpAfter`.
struct Program {
  std::string_view name;
  Companion which;
  std::string_view synopsis;
  std::string_view help;
  std::size_t column;
  std::string_view helpAfter;
};

/// Writes "NAME: MESSAGE" and the synopsis to `err`; gives kUsage.
int usageError(const Program& program, std::string_view message, Output& err);

/// Answers -h/--help (the usage and help text) and --version on `out`,
/// giving kPassed; nothing when the command line asks for neither.
std::optional<int> answerHelpOrVersion(const Program& program,
                                       const CommandLine& line, Output& out);

/// A year as --year (and the configuration's year) takes it, as the headers
/// write one: four digits, 1000 to 2999. Nothing for any other text.
std::optional<int> parseYear(std::string_view text);

/// The year of a companion's --year and --update-year: the value of --year
/// (`given`: four digits, 1000-2999), else the UTC year of
/// `sourceDateEpoch` (SOURCE_DATE_EPOCH, seconds since 1970) when it is set
/// and not empty, else the clock's; or the usage error naming a bad value.
std::variant<int, std::string> currentYear(const std::string* given,
                                           const char* sourceDateEpoch);

/// What --exact-year, --year and --update-year ask of a run, read once for
/// both companions: `year` 0 when neither --year nor --update-year is given.
struct YearOptions {
  bool exact = false;
  int year = 0;
};

/// The year options of `line`, SOURCE_DATE_EPOCH read when a year is asked
/// for; or the usage error (--exact-year with a year, a bad year or epoch).
std::variant<YearOptions, std::string> readYearOptions(const CommandLine& line);

/// How a file stands against the header, in the words of every companion.
std::string_view outcomeText(process::Action action);

/// True for the outcomes of files that are left alone without failing: no
/// comment style, a generated file, a PHP file without "<?php", a comment
/// opened on a line that stays first.
bool leftAlone(process::Action action);

/// Writes whose a licence header is: " (HOLDER, HOLDER)" with its holders,
/// else " (SPDX-ID)" with its identifier, each quoted as a path is and cut
/// to kShownBytes with "..." (writeQuotedShort), the first ten holders of
/// more followed by " and N more"; nothing when it names neither.
void writeOwner(Output& out, std::span<const std::string> holders,
                std::string_view spdx);

/// outcomeText for a file at `path`, naming the comments its style writes
/// where the header text cannot stand in them.
std::string describe(process::Action action, std::string_view path,
                     const process::StyleTable& table);

}  // namespace quillmark::companion
