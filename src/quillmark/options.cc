/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/options.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "cli/quote.h"

namespace quillmark {

namespace {

// The option listing is sorted by name. A one-letter boolean option fits
// before the tab stop; the longer entries put their usage on the next line.
constexpr std::string_view kUsage =
    "\x1b[1;4mSYNOPSIS\x1b[0m\n\n"
    "quillmark [-a] [-r] [-v] [-i path1,...] license-header-path src-path "
    "extensions...\n\n"
    "\x1b[1;4mOPTIONS\x1b[0m\n\n"
    "  -a\tAdd the target license in case the file does not have any.\n"
    "  -i string\n"
    "    \tA comma separated list of the folders, files and/or paths that "
    "should be ignored. Does not support wildcards.\n"
    "  -r\tReplace the existing license by the target one in case they are "
    "different.\n"
    "  -v\tBe verbose during execution printing options, files being "
    "processed, execution time, ...\n"
    "  -version\n"
    "    \tDisplay version number\n"
    "\x1b[1;4mEXAMPLE\x1b[0m\n\n"
    "quillmark -a -r -v -i folder,ignore/path license-header-path "
    "project-src-path extension1 extension2\n\n";

constexpr std::string_view kMissingArguments =
    "Missing arguments, please see documentation";

// The values the command line sets; each option keeps its last value.
struct FlagValues {
  bool add = false;
  bool replace = false;
  bool verbose = false;
  bool version = false;
  std::string ignore;
};

// The pointer goes into `values`, so parseFlags sets the option through it. Null means the name is
// no boolean option, and parseFlags then tries -i and the help names before it gives up.
bool* booleanFlag(FlagValues& values, std::string_view name) {
  if (name == "a") {
    return &values.add;
  }
  if (name == "r") {
    return &values.replace;
  }
  if (name == "v") {
    return &values.verbose;
  }
  if (name == "version") {
    return &values.version;
  }
  return nullptr;
}

// Only these exact spellings count: "tRUE", "yes" and the empty value of "-a=" all give nullopt,
// which parseFlags turns into a syntax error.
std::optional<bool> parseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) {
      return true;
    }
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) {
      return false;
    }
  }
  return std::nullopt;
}

ParserExit failure(std::string message) {
  message += '\n';
  message += kUsage;
  return ParserExit{std::move(message), 2};
}

// Reads the options from osArgs[index] on and leaves `index` at the first
// positional argument. Gives the parser's exit on a syntax error or -h.
std::optional<ParserExit> parseFlags(const std::vector<std::string>& args,
                                     std::size_t& index, FlagValues& values) {
  while (index < args.size()) {
    const std::string& arg = args[index];
    // An empty argument or a lone "-" is positional too. The size test comes first because arg[1]
    // is read below.
    if (arg.size() < 2 || arg[0] != '-') {
      return std::nullopt;
    }
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        ++index;  // "--" ends the options and is not an argument itself
        return std::nullopt;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Refuses "---a", "-=x" and "--=x". Past this point the name has at least one character before
    // any "=".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("bad flag syntax: " + arg);
    }
    ++index;
    std::optional<std::string_view> value;
    // Cuts at the first "=" only, so "-i=a=b" gives the name "i" and the value "a=b". The value is
    // taken before the name is shortened, since both are views of the same argument.
    if (std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (bool* flag = booleanFlag(values, name)) {
      // A boolean option never takes the next argument: in "-a false" the option is set and
      // "false" becomes the first positional argument.
      if (!value) {
        *flag = true;
      } else if (std::optional<bool> b = parseBool(*value)) {
        *flag = *b;
      } else {
        return failure("invalid boolean value " + quote(*value) + " for -" +
                       std::string(name) + ": parse error");
      }
    } else if (name == "i") {
      // `index` is already past "-i", so this takes the following argument whatever it looks like:
      // "-i -a" ignores the path "-a" and leaves the add option unset. An empty argument counts as
      // a value.
      if (!value && index < args.size()) {
        value = args[index++];
      }
      if (!value) {
        return failure("flag needs an argument: -i");
      }
      values.ignore = std::string(*value);
    } else if (name == "h" || name == "help") {
      return ParserExit{std::string(kUsage), 2};
    } else {
      return failure("flag provided but not defined: -" + std::string(name));
    }
  }
  return std::nullopt;
}

// For "a,,b," the items are "a", "", "b", and the loop ends on the empty rest, giving {"a", "b"}.
// An empty value gives an empty list.
std::vector<std::string> splitIgnorePaths(std::string_view value) {
  std::vector<std::string> paths;
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    if (!item.empty()) {
      paths.emplace_back(item);
    }
    if (comma == std::string_view::npos) {
      break;
    }
    value.remove_prefix(comma + 1);
  }
  return paths;
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& osArgs) {
  FlagValues values;
  std::size_t index = 1;
  if (std::optional<ParserExit> exit = parseFlags(osArgs, index, values)) {
    return std::move(*exit);
  }
  // Comes before the count of arguments, so that "-version" works alone. A syntax error among the
  // options still wins, as parseFlags has returned by then.
  if (values.version) {
    return Options{true, false, nullptr};
  }
  // With an empty vector `index` is 1 and the size 0: the first test keeps the unsigned
  // subtraction from wrapping round. Three are needed: the license header, the source path and at
  // least one extension.
  if (index > osArgs.size() || osArgs.size() - index < 3) {
    return process::makeError(std::string(kMissingArguments));
  }
  auto engine = std::make_unique<process::Options>();
  engine->Add = values.add;
  engine->Replace = values.replace;
  engine->LicensePath = osArgs[index];
  engine->Path = osArgs[index + 1];
  for (std::size_t i = index + 2; i < osArgs.size(); ++i) {
    // Extensions are given without their dot: "cc" becomes ".cc".
    engine->Extensions.push_back("." + osArgs[i]);
  }
  engine->IgnorePaths = splitIgnorePaths(values.ignore);
  return Options{false, values.verbose, std::move(engine)};
}

std::vector<std::string> splitIgnoreList(std::string_view value) {
  return splitIgnorePaths(value);
}

}  // namespace quillmark
