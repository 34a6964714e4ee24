/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes the command-line parser: the input, split at NUL bytes, is the
// argument vector after the program name. A separate, deliberately plain
// reading of the command-line rules predicts the outcome, and the parser
// must give exactly that.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/quote.h"
#include "quillmark/options.h"
#include "reference.h"

namespace qf = quillmark::fuzz;

namespace {

// The kind decides which other fields count: the line is read for a message alone, the flags,
// ignore and positional for a run alone. An early return may leave flags half set, which is
// harmless as they are then not compared.
struct Expected {
  enum Kind { message, usageOnly, version, missing, run } kind = run;
  std::string line;  // for `message`
  bool add = false, replace = false, verbose = false;
  std::string ignore;
  std::vector<std::string> positional;
};

// Just these twelve spellings are booleans. Others, such as "tRue" or the empty text of "-a=",
// give nothing, which predict turns into a message.
std::optional<bool> boolValue(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" ||
      v == "True") {
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" ||
      v == "False") {
    return false;
  }
  return std::nullopt;
}

// Reads left to right and stops at the first fault or help flag, so in "-x -h" the undefined x
// wins. With no fault, i ends at the first positional argument.
Expected predict(const std::vector<std::string>& args) {
  Expected e;
  bool version = false;
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" are positional and end the flags.
    if (a.size() < 2 || a[0] != '-') {
      break;
    }
    if (a == "--") {
      ++i;
      break;
    }
    // One dash or two mean the same, so "-a" and "--a" both give "a", while "---a" leaves "-a" and
    // is refused below.
    std::string name = a.substr(a[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      e.kind = Expected::message;
      e.line = "bad flag syntax: " + a;
      return e;
    }
    // No value and an empty one differ: "-i" takes the next argument, "-i=" sets an empty list.
    // The cut is at the first "=", so "-i=a=b" has the value "a=b".
    std::optional<std::string> value;
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    bool* flag = name == "a"         ? &e.add
                 : name == "r"       ? &e.replace
                 : name == "v"       ? &e.verbose
                 : name == "version" ? &version
                                     : nullptr;
    if (flag != nullptr) {
      // A boolean never takes the next argument: in "-a false" the flag is set and "false" becomes
      // the first positional.
      if (!value) {
        *flag = true;
      } else if (std::optional<bool> b = boolValue(*value)) {
        *flag = *b;
      } else {
        e.kind = Expected::message;
        e.line = "invalid boolean value " + quillmark::quote(*value) +
                 " for -" + name + ": parse error";
        return e;
      }
    } else if (name == "i") {
      if (!value) {
        if (i + 1 >= args.size()) {
          e.kind = Expected::message;
          e.line = "flag needs an argument: -i";
          return e;
        }
        // The next argument is taken whatever it looks like, even "--" or "-a", and stepping i
        // keeps the loop from reading it again as a flag. A repeated -i replaces the earlier
        // value.
        value = args[++i];
      }
      e.ignore = *value;
    } else if (name == "h" || name == "help") {
      e.kind = Expected::usageOnly;
      return e;
    } else {
      e.kind = Expected::message;
      e.line = "flag provided but not defined: -" + name;
      return e;
    }
  }
  // Tested only after the loop, so a later fault or -h outranks -version, and "-version=false" can
  // still take it back. It comes before the count, as a version needs no positional arguments.
  if (version) {
    e.kind = Expected::version;
    return e;
  }
  e.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i),
                      args.end());
  // Three are needed: the licence path, the path and at least one extension.
  e.kind = e.positional.size() < 3 ? Expected::missing : Expected::run;
  return e;
}

// The added comma closes the last item, and empty items are dropped: "a,,b" gives "a" and "b", an
// empty text gives no items.
std::vector<std::string> splitIgnore(const std::string& v) {
  std::vector<std::string> out;
  std::string item;
  for (char c : v + ",") {
    if (c == ',') {
      if (!item.empty()) {
        out.push_back(item);
      }
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

// %q must give printable text between double quotes: valid UTF-8, with no
// control byte and no unescaped quote inside.
void checkQuoted(const std::string& q) {
  // The size test keeps a single quote from passing as both ends, and the subtraction below from
  // wrapping.
  FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  for (const qf::CodePoint& r : qf::decode(q)) {
    FUZZ_CHECK(r.valid);
    FUZZ_CHECK(r.cp >= 0x20 && r.cp != 0x7F && !(r.cp >= 0x80 && r.cp <= 0x9F));
  }
  std::string_view inner(q);
  inner = inner.substr(1, inner.size() - 2);
  for (std::size_t k = 0; k < inner.size(); ++k) {
    if (inner[k] == '\\') {
      // A backslash last in the inner text would have escaped the closing quote.
      FUZZ_CHECK(k + 1 < inner.size());
      ++k;
    } else {
      FUZZ_CHECK(inner[k] != '"');
    }
  }
}

// The usage text, as -h shows it: the parser shows the same behind every
// syntax error.
const std::string& usageText() {
  static const std::string text =
      std::get<quillmark::ParserExit>(
          quillmark::parseOptions({"quillmark", "-h"}))
          .stderrText;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"quillmark"};
  // Empty input means no arguments at all, not one empty argument. Otherwise a trailing NUL does
  // add an empty one.
  if (!input.empty()) {
    for (;;) {
      std::size_t nul = input.find('\0');
      args.emplace_back(input.substr(0, nul));
      if (nul == std::string_view::npos) {
        break;
      }
      input.remove_prefix(nul + 1);
    }
  }

  const quillmark::ParseResult got = quillmark::parseOptions(args);
  const auto* options = std::get_if<quillmark::Options>(&got);
  const auto* error = std::get_if<quillmark::process::Error>(&got);
  const auto* exit = std::get_if<quillmark::ParserExit>(&got);
  const Expected want = predict(args);
  const std::string& usage = usageText();

  switch (want.kind) {
    case Expected::message:
      FUZZ_CHECK(exit != nullptr);
      FUZZ_CHECK(exit->status == 2);
      FUZZ_CHECK(exit->stderrText == want.line + "\n" + usage);
      break;
    case Expected::usageOnly:
      FUZZ_CHECK(exit != nullptr);
      FUZZ_CHECK(exit->status == 2);
      FUZZ_CHECK(exit->stderrText == usage);
      break;
    case Expected::version:
      FUZZ_CHECK(options != nullptr);
      // Verbose must be off here even if -v was given, so want.verbose is not consulted.
      FUZZ_CHECK(options->ShowVersion && !options->Verbose);
      FUZZ_CHECK(options->Process == nullptr);
      break;
    case Expected::missing:
      FUZZ_CHECK(error != nullptr);
      FUZZ_CHECK(error->message ==
                 "Missing arguments, please see documentation");
      break;
    case Expected::run: {
      FUZZ_CHECK(options != nullptr);
      const quillmark::Options& o = *options;
      FUZZ_CHECK(!o.ShowVersion && o.Verbose == want.verbose);
      FUZZ_CHECK(o.Process != nullptr);
      FUZZ_CHECK(o.Process->Add == want.add &&
                 o.Process->Replace == want.replace);
      // A run has at least three positionals, so these indexes exist and the count less two is at
      // least one.
      FUZZ_CHECK(o.Process->LicensePath == want.positional[0]);
      FUZZ_CHECK(o.Process->Path == want.positional[1]);
      FUZZ_CHECK(o.Process->Extensions.size() == want.positional.size() - 2);
      for (std::size_t k = 2; k < want.positional.size(); ++k) {
        // The dot is added unconditionally: "go" becomes ".go" and ".go" becomes "..go".
        FUZZ_CHECK(o.Process->Extensions[k - 2] == "." + want.positional[k]);
      }
      FUZZ_CHECK(o.Process->IgnorePaths == splitIgnore(want.ignore));
      break;
    }
  }

  // Every argument quotes to printable text.
  for (std::size_t k = 1; k < args.size(); ++k) {
    // The predicted message is built with the same quote function, so the form of quoted text is
    // tested here alone.
    checkQuoted(quillmark::quote(args[k]));
  }
  return 0;
}
