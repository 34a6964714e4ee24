/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/options.h"

#include <cstddef>
#include <cstdint>
#include <utility>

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
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("bad flag syntax: " + arg);
    }
    ++index;
    std::optional<std::string_view> value;
    if (std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (bool* flag = booleanFlag(values, name)) {
      if (!value) {
        *flag = true;
      } else if (std::optional<bool> b = parseBool(*value)) {
        *flag = *b;
      } else {
        return failure("invalid boolean value " + quote(*value) + " for -" +
                       std::string(name) + ": parse error");
      }
    } else if (name == "i") {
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

// Whether a valid code point is shown as itself when quoted. This approximates
// the Unicode "graphic" categories without a table: every code point counts as
// printable except the C0 and C1 controls, U+00AD, the space separators other
// than U+0020, U+2028/U+2029, the common format characters, surrogates,
// noncharacters and private-use code points. Unassigned code points therefore
// pass as printable, which a full category table would escape.
bool isPrintable(char32_t r) {
  auto in = [r](char32_t lo, char32_t hi) { return r >= lo && r <= hi; };
  if (r < 0x20 || in(0x7F, 0x9F) || r == 0xAD) {
    return false;
  }
  if (r == 0xA0 || r == 0x1680 || in(0x2000, 0x200A) || r == 0x202F ||
      r == 0x205F || r == 0x3000 || r == 0x2028 || r == 0x2029) {
    return false;
  }
  if (in(0x200B, 0x200F) || in(0x202A, 0x202E) || in(0x2060, 0x206F) ||
      r == 0xFEFF || in(0x0600, 0x0605) || r == 0x061C || r == 0x06DD ||
      r == 0x070F || r == 0x180E || in(0xFFF9, 0xFFFB) || r == 0xE0001 ||
      in(0xE0020, 0xE007F)) {
    return false;
  }
  if (in(0xD800, 0xDFFF) || in(0xFDD0, 0xFDEF) || (r & 0xFFFE) == 0xFFFE) {
    return false;
  }
  return !(in(0xE000, 0xF8FF) || in(0xF0000, 0x10FFFF));
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xF];
  }
}

void appendEscaped(std::string& out, char32_t r, std::string_view bytes) {
  // clang-format off
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  // clang-format on
  if (isPrintable(r)) {
    out += bytes;
  } else if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    char32_t cp = 0;
    std::size_t length = decodeCodePoint(s, cp);
    if (length == 0) {
      // A byte that starts no valid sequence is shown as itself, in hex.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    appendEscaped(out, cp, s.substr(0, length));
    s.remove_prefix(length);
  }
  out += '"';
  return out;
}

ParseResult parseOptions(const std::vector<std::string>& osArgs) {
  FlagValues values;
  std::size_t index = 1;
  if (std::optional<ParserExit> exit = parseFlags(osArgs, index, values)) {
    return std::move(*exit);
  }
  if (values.version) {
    return Options{true, false, nullptr};
  }
  if (index > osArgs.size() || osArgs.size() - index < 3) {
    return process::makeError(std::string(kMissingArguments));
  }
  auto engine = std::make_unique<process::Options>();
  engine->Add = values.add;
  engine->Replace = values.replace;
  engine->LicensePath = osArgs[index];
  engine->Path = osArgs[index + 1];
  for (std::size_t i = index + 2; i < osArgs.size(); ++i) {
    engine->Extensions.push_back("." + osArgs[i]);
  }
  engine->IgnorePaths = splitIgnorePaths(values.ignore);
  return Options{false, values.verbose, std::move(engine)};
}

std::vector<std::string> splitIgnoreList(std::string_view value) {
  return splitIgnorePaths(value);
}

}  // namespace quillmark
