/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <quillmark/process/error.h>
#include <quillmark/process/process.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "process/utf8.h"

namespace quillmark {

/// The front end's view of one command line.
struct Options {
  bool ShowVersion = false;
  bool Verbose = false;
  /// The settings of the run; null when ShowVersion is set.
  std::unique_ptr<process::Options> Process;
};

/// The parser's own way out: what goes to standard error, and the status.
struct ParserExit {
  std::string stderrText;  // message line and usage text, or usage alone
  int status = 2;
};

/// What parseOptions gives: the options; an error for the fatal error line
/// (missing arguments); or the parser's own exit (a syntax error or a help
/// request).
using ParseResult = std::variant<Options, process::Error, ParserExit>;

/// Parses the whole argument vector, program name first. Never prints and
/// never ends the process; `main` turns the result into output and status.
ParseResult parseOptions(const std::vector<std::string>& osArgs);

/// The engine's UTF-8 decoder (process/utf8.h), as the programs print.
using process::decodeCodePoint;

/// The `-i` value split at every ",", empty items dropped, in order.
std::vector<std::string> splitIgnoreList(std::string_view value);

}  // namespace quillmark
