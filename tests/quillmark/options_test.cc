/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "expected_texts.h"

namespace quillmark {
namespace {

using Args = std::vector<std::string>;

// Puts a program name in front, so that the tables below list only what a user would type: {"h",
// "s"} reaches parseOptions as {"quillmark", "h", "s"}. The list is taken by value, so the
// insertion leaves the caller's row untouched and it can still be printed on failure.
ParseResult parse(Args args) {
  args.insert(args.begin(), "quillmark");
  return parseOptions(args);
}

// The complete usage text, against which every syntax error is compared. It is filled during
// static initialisation, whose order across source files is not fixed, so expectedUsage() must not
// rely on such an object defined elsewhere.
const std::string kUsage = testing::expectedUsage();

TEST(Options, Parsed) {
  struct Case {
    Args args;
    // Rows are filled by position, and these three flags have the same type: swapping two of them
    // here still compiles but changes what every row expects.
    bool add, replace, verbose;
    std::string license, path;
    std::vector<std::string> extensions, ignore;
  };
  // clang-format off
  const Case cases[] = {
      {{"h.txt", "src", "c", "h"}, false, false, false, "h.txt", "src", {".c", ".h"}, {}},
      {{"-v", "-a", "-r", "-i", "vendor,build/tmp", "h.txt", "src", "c"}, true, true, true, "h.txt", "src", {".c"}, {"vendor", "build/tmp"}},  // Two dashes work as one; name=value for booleans.
      {{"--a", "--v=true", "-r=1", "h", "s", "c"}, true, true, true, "h", "s", {".c"}, {}},
      {{"-a=false", "-r=1", "h", "s", "c"}, false, true, false, "h", "s", {".c"}, {}},  // The last value wins.
      {{"-a", "-a=0", "-i=x", "--i", "y", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {"y"}},  // The first positional argument ends the options.
      {{"h", "s", "ts", "-a"}, false, false, false, "h", "s", {".ts", ".-a"}, {}},
      {{"h", "s", "c", "-version"}, false, false, false, "h", "s", {".c", ".-version"}, {}},  // "--" is consumed and ends the options; "-" alone is positional.
      {{"--", "-a", "s", "c"}, false, false, false, "-a", "s", {".c"}, {}},
      {{"-a", "-", "s", "c"}, true, false, false, "-", "s", {".c"}, {}},
      {{"-v", "--", "--", "s", "c"}, false, false, true, "--", "s", {".c"}, {}},  // -i takes the next argument whatever it looks like.
      {{"-i", "-a", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {"-a"}},
      {{"-i", "--", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {"--"}},  // Empty items are dropped, spaces kept; an empty value is a value.
      {{"-i", ",a,,b,", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {"a", "b"}},
      {{"-i=, a,b ", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {" a", "b "}},
      {{"-i=", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {}},
      {{"-i", ",,,", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {}},  // Extensions are taken as typed, dot put in front, duplicates kept.
      {{"h", "s", ".c", "c", "c", ""}, false, false, false, "h", "s", {"..c", ".c", ".c", "."}, {}},
      {{"-version=false", "h", "s", "c"}, false, false, false, "h", "s", {".c"}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The leading :: is needed because a plain testing:: inside this namespace finds
    // quillmark::testing, where expectedUsage() lives, and not GoogleTest.
    std::string what = ::testing::PrintToString(c.args);
    ParseResult r = parse(c.args);
    // A failed ASSERT leaves the whole test, so later rows do not run. It has to come first
    // because std::get throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<Options>(r)) << what;
    const Options& o = std::get<Options>(r);
    EXPECT_FALSE(o.ShowVersion) << what;
    EXPECT_EQ(o.Verbose, c.verbose) << what;
    // Process is a pointer and is null for a version request, so it is checked before the lines
    // below dereference it.
    ASSERT_NE(o.Process, nullptr) << what;
    EXPECT_EQ(o.Process->Add, c.add) << what;
    EXPECT_EQ(o.Process->Replace, c.replace) << what;
    EXPECT_EQ(o.Process->LicensePath, c.license) << what;
    EXPECT_EQ(o.Process->Path, c.path) << what;
    // Compares order and duplicates too. The row with ".c", "c", "c" and "" expects "..c", ".c",
    // ".c" and ".": the dot is added even where one was typed, and an empty argument still yields
    // an entry.
    EXPECT_EQ(o.Process->Extensions, c.extensions) << what;
    // A repeated -i replaces the earlier list and does not extend it: "-i=x" followed by "--i" "y"
    // leaves only "y".
    EXPECT_EQ(o.Process->IgnorePaths, c.ignore) << what;
  }
}

TEST(Options, BooleanValues) {
  for (std::string t : {"1", "t", "T", "TRUE", "true", "True"}) {
    // The value has to be joined with "=". In {"-a", "1", "h", "s"} the "1" would count as the
    // first positional argument, since a bare boolean option takes no separate value.
    ParseResult r = parse({"-a=" + t, "h", "s", "c"});
    ASSERT_TRUE(std::holds_alternative<Options>(r)) << t;
    EXPECT_TRUE(std::get<Options>(r).Process->Add) << t;
  }
  for (std::string f : {"0", "f", "F", "FALSE", "false", "False"}) {
    // The leading "-a" first turns the option on, so a false result can come only from the second
    // value and not from the default.
    ParseResult r = parse({"-a", "-a=" + f, "h", "s", "c"});
    ASSERT_TRUE(std::holds_alternative<Options>(r)) << f;
    EXPECT_FALSE(std::get<Options>(r).Process->Add) << f;
  }
}

TEST(Options, Version) {
  // clang-format off
  const Args cases[] = {
      {"-version"},
      {"--version"},
      {"-a", "-r", "-v", "-version", "h", "s", "c"},
      {"-version", "h"},
      {"-version=T", "-a=false"},
  };
  // clang-format on
  for (const Args& args : cases) {
    // A version request is accepted with no, too few or enough positional arguments: {"-version",
    // "h"} does not give the missing-arguments error.
    ParseResult r = parse(args);
    ASSERT_TRUE(std::holds_alternative<Options>(r))
        << ::testing::PrintToString(args);
    const Options& o = std::get<Options>(r);
    EXPECT_TRUE(o.ShowVersion);
    // Stays false even in the row that passes -v, because a version request drops the other
    // settings.
    EXPECT_FALSE(o.Verbose);
    // Callers must look at ShowVersion before using Process, which is null here even when licence,
    // path and extension were all given.
    EXPECT_EQ(o.Process, nullptr);
  }
}

TEST(Options, MissingArguments) {
  // At least three positional arguments are needed: licence file, path and one extension. In
  // {"-i", "h", "s", "c"} the option consumes "h" and leaves two; in {"--", "s", "c"} the dashes
  // are consumed, which also leaves two.
  const Args cases[] = {{},
                        {"h"},
                        {"h", "s"},
                        {"-a", "-r", "h", "s"},
                        {"-i", "h", "s", "c"},
                        {"--", "s", "c"}};
  for (const Args& args : cases) {
    ParseResult r = parse(args);
    // Too few arguments is a process::Error with a plain message, unlike a syntax error, which
    // gives a ParserExit with a status and the usage text.
    ASSERT_TRUE(std::holds_alternative<process::Error>(r))
        << ::testing::PrintToString(args);
    EXPECT_EQ(std::get<process::Error>(r).message,
              "Missing arguments, please see documentation");
  }
  // Without even a program name there is nothing to parse.
  ParseResult r = parseOptions({});
  // parseOptions is called directly because parse() would add a program name and the list could
  // never be empty. Only the kind of result is checked, not its message.
  EXPECT_TRUE(std::holds_alternative<process::Error>(r));
}

TEST(Options, SyntaxErrors) {
  // Parsing stops at the first argument that decides the outcome: {"-a", "-help", "-x"} gives the
  // help text and never reports -x, while {"-version", "-x"} does report it. An unknown flag is
  // named with one dash and without its value, so "--x=1" is reported as "-x", but a malformed
  // argument is quoted whole.
  struct Case {
    Args args;
    std::string message;  // empty: the usage text alone
  };
  // clang-format off
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1", "h", "s", "c"}, "flag provided but not defined: -x"},
      {{"-version", "-x"}, "flag provided but not defined: -x"},
      {{"-V"}, "flag provided but not defined: -V"},
      {{"-ab"}, "flag provided but not defined: -ab"},
      {{"-a", "-i=v", "-zz=a=b", "h"}, "flag provided but not defined: -zz"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
      {{"-i"}, "flag needs an argument: -i"},
      {{"-a", "--i"}, "flag needs an argument: -i"},
      {{"-a=yes"}, "invalid boolean value \"yes\" for -a: parse error"},
      {{"-a="}, "invalid boolean value \"\" for -a: parse error"},
      {{"-v=b=c"}, "invalid boolean value \"b=c\" for -v: parse error"},
      {{"--version=\"x\\"}, "invalid boolean value \"\\\"x\\\\\" for -version: parse error"},
      {{"-r=\t\xff"}, "invalid boolean value \"\\t\\xff\" for -r: parse error"},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--help"}, ""},
      {{"--h=x"}, ""},
      {{"-a", "-help", "-x"}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    ParseResult r = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParserExit>(r)) << what;
    const ParserExit& exit = std::get<ParserExit>(r);
    // Asking for help ends with the same status as a mistake.
    EXPECT_EQ(exit.status, 2) << what;
    // The message takes a line of its own before the usage text. For the help rows there is no
    // message, and so no blank line either.
    std::string want = c.message.empty() ? kUsage : c.message + "\n" + kUsage;
    EXPECT_EQ(exit.stderrText, want) << what;
  }
}

}  // namespace
}  // namespace quillmark
