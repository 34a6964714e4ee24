/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// .quillmark.toml: where the companions find it, how its keys become their
// options, and how a wrong file is named.

#include "companion/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "process/header_file.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

using companion::CommandLine;
using companion::Config;
using companion::ConfigError;
using companion::FlagDef;
using companion::Positionals;
using testing::RunOutput;
using testing::TempTree;

// The comment delimiters and the final line end are part of the header, so prefixing it to a line
// of code gives a file that counts as holding it. Expected totals such as "1 ok" come from the one
// C file built from kHeld.
const std::string kHeader = "/*\n * Copyright 2026 Example Ltd.\n */\n";
const std::string kHeld = kHeader + "int held;\n";
const std::string kLacking = "int lacking;\n";

// Runs the check program with `cwd`, a path relative to the tree's root, as its working directory;
// "" stands for the top. The directory matters as much as the arguments here, since the
// configuration is looked up from it and printed paths are relative to it.
RunOutput check(const TempTree& t, const std::string& cwd,
                std::vector<std::string> args) {
  return testing::runIn(QUILLMARK_CHECK_BINARY, t / cwd, std::move(args));
}

// The hook's counterpart of check(). The hook can rewrite the files it is given, so a test that
// compares two hook runs needs a fresh tree for each.
RunOutput preCommit(const TempTree& t, const std::string& cwd,
                    std::vector<std::string> args) {
  return testing::runIn(QUILLMARK_PRE_COMMIT_BINARY, t / cwd, std::move(args));
}

// A work tree at the top of `t`: a header, a file that holds it, files that
// lack it in a few places, and a Python file.
void makeTree(const TempTree& t) {
  // An empty directory is enough to mark the top of a work tree for the lookup, and no real
  // repository is needed. It must stay empty, because a later test removes it with rmdir, which
  // fails on a directory that has entries.
  t.mkdir(".git");
  t.write("h.txt", kHeader);
  t.write("a.c", kHeld);
  t.write("b.c", kLacking);
  // With src/build/deep.c this puts a build directory at two depths. An ignore of 'build' has to
  // drop both, which leaves a.c, b.c and src/s.c, the 3 files in the totals expected further down.
  t.write("build/gen.c", kLacking);
  t.write("src/build/deep.c", kLacking);
  t.write("src/s.c", kLacking);
  // Its type is outside extensions = ['c'], so the totals of runs limited to C files do not count
  // it.
  t.write("tool.py", "print(1)\n");
}

// Zero copies give an empty string. For dotted keys the first name is written separately, so "a" +
// repeated(".a", 32) is a key of 33 names, not 32.
std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += piece;
  }
  return out;
}

// For texts a test expects to be valid. An ASSERT needs a function that returns void, so a parse
// error is recorded with ADD_FAILURE and an empty Config is returned. The calling test goes on
// from there but is already marked as failed.
Config parsed(std::string_view text) {
  auto config = companion::parseConfig(text);
  if (auto* e = std::get_if<ConfigError>(&config)) {
    ADD_FAILURE() << e->line << ": " << e->key << ": " << e->reason;
    return {};
  }
  return std::get<Config>(config);
}

// Every option a key stands for, as a companion that had them all would
// declare them: the keys of both companions land whole.
constexpr FlagDef kEveryFlag[] = {
    {"i", true},
    {"style", true},
    {"all-types", false},
    {"git", false},
    {"recurse-submodules", false},
    {"replace", false},
    {"holder", true},
    {"old", true},
    {"spdx", true},
    {"exact-year", false},
    {"year", true},
    {"update-year", false},
};

// Works on the library alone, running no program. Each row's text is parsed and applied to an
// empty command line, and the whole flag list is compared, so a surplus flag or a changed order
// fails as well as a wrong value.
TEST(ConfigFileTest, EachKeyBecomesItsOption) {
  TempTree t;
  t.write("conf/h.txt", kHeader);
  // The file has to exist, since applying the old key reads the file it names.
  t.write("conf/old.txt", "Copyright Old\n");
  struct Row {
    const char* toml;
    // Names and values in the order they must be added. A list key gives one pair per entry,
    // except ignore, whose entries are joined by commas into a single "i" value. A switch set to
    // false gives no pair, and a year gives the same text whether written as an integer or a
    // string.
    std::vector<std::pair<std::string, std::string>> flags;
  };
  // Paths in the rows are expected beneath this directory: 'build' becomes d + "/build", whatever
  // directory the test itself runs in.
  const std::string d = t / "conf";  // the file's directory
  const std::vector<Row> rows = {
      {"ignore = ['build', 'x/y']", {{"i", d + "/build," + d + "/x/y"}}},
      {"style = ['c=line', 'py=hash']",
       {{"style", "c=line"}, {"style", "py=hash"}}},
      {"all-types = true", {{"all-types", "true"}}},
      {"all-types = false", {}},
      {"git = true", {{"git", "true"}}},
      {"recurse-submodules = true", {{"recurse-submodules", "true"}}},
      {"replace = true", {{"replace", "true"}}},
      {"holder = ['Acme', 'Acme Corp']",
       {{"holder", "Acme"}, {"holder", "Acme Corp"}}},
      {"old = ['old.txt']", {{"old", d + "/old.txt"}}},
      {"spdx = 'MIT'", {{"spdx", "MIT"}}},
      {"exact-year = true", {{"exact-year", "true"}}},
      {"year = 2024", {{"year", "2024"}}},
      {"year = '2024'", {{"year", "2024"}}},
      {"update-year = true", {{"update-year", "true"}}},
  };
  for (const Row& row : rows) {
    CommandLine line;
    auto applied = companion::applyConfig(parsed(row.toml), d, kEveryFlag,
                                          Positionals::headerFiles, line);
    // std::monostate is the success case of the result. Stopping here keeps a refused row from
    // also being reported as a flag mismatch.
    ASSERT_TRUE(std::holds_alternative<std::monostate>(applied)) << row.toml;
    const auto& expected = row.flags;
    EXPECT_EQ(line.flags, expected) << row.toml;
  }
}

TEST(ConfigFileTest, CommandLineWinsASingleValueAndAddsToAList) {
  TempTree t;
  t.write("h.txt", kHeader);
  const Config config = parsed(
      "year = 2020\nholder = ['Acme']\nignore = ['vendor']\n"
      "style = ['c=line']\n");
  CommandLine line;
  // Set before applyConfig is called, as the merge takes the values already on the command line
  // into account. Each flag here has a counterpart in the file, so the four assertions below cover
  // both kinds of key.
  line.flags = {{"year", "2024"},
                {"holder", "Beta"},
                {"i", "tmp,gen"},
                {"style", "c=block"}};
  ASSERT_TRUE(std::holds_alternative<std::monostate>(companion::applyConfig(
      config, ".", kEveryFlag, Positionals::headerFiles, line)));
  // Only the value that counts is checked: 2024 from the command line, not 2020 from the file. For
  // holder the full list is compared, which fixes the file's entries ahead of the command line's.
  EXPECT_EQ(*line.last("year"), "2024");
  EXPECT_EQ(line.all("holder"), (std::vector<std::string>{"Acme", "Beta"}));
  // Ignored paths share one comma-separated value, so adding to the list means joining strings:
  // "vendor" from the file, then "tmp,gen". With "." as the file's directory the entry stays
  // "vendor", without a "./" in front.
  EXPECT_EQ(*line.last("i"), "vendor,tmp,gen");
  // The later override is the one that counts, and the command line's
  // comes later.
  EXPECT_EQ(line.all("style"), (std::vector<std::string>{"c=line", "c=block"}));
}

// The file's header goes in front of what was given, and root and extensions only fill places left
// open. Given {"lib"}, the result is header, "lib", "c", "h"; given {"lib", "go"}, the file's
// extensions are dropped whole rather than added to.
TEST(ConfigFileTest, HeaderFillsThePositionals) {
  TempTree t;
  t.write("top/h.txt", kHeader);
  const std::string dir = t / "top";
  struct Row {
    const char* toml;
    // Says how the program reads its arguments. With headerFiles what follows the header is a list
    // of files, so nothing more is filled in. With headerRootExtensions a missing root becomes the
    // file's root key or, without that key, the directory of the file.
    Positionals positionals;
    std::vector<std::string> given;
    std::vector<std::string> expected;
  };
  // A header named by the file is expected with that directory in front, while arguments given on
  // the command line must come through exactly as typed.
  const std::string header = dir + "/h.txt";
  const std::vector<Row> rows = {
      {"header = 'h.txt'",
       Positionals::headerFiles,
       {"a.c", "h.txt"},
       {header, "a.c", "h.txt"}},
      {"header = 'h.txt'",
       Positionals::headerRootExtensions,
       {},
       {header, dir}},
      {"header = 'h.txt'\nroot = 'src'\nextensions = ['c', 'h']",
       Positionals::headerRootExtensions,
       {},
       {header, dir + "/src", "c", "h"}},
      {"header = 'h.txt'\nroot = 'src'\nextensions = ['c', 'h']",
       Positionals::headerRootExtensions,
       {"lib"},
       {header, "lib", "c", "h"}},
      {"header = 'h.txt'\nextensions = ['c', 'h']",
       Positionals::headerRootExtensions,
       {"lib", "go"},
       {header, "lib", "go"}},
      // Without the header the command line names it, as it always has.
      {"style = ['c=line']",
       Positionals::headerRootExtensions,
       {"h.txt", ".", "c"},
       {"h.txt", ".", "c"}},
  };
  for (const Row& row : rows) {
    CommandLine line;
    // The given arguments have to be in place before the merge, which decides from them what is
    // still open.
    line.positional = row.given;
    ASSERT_TRUE(std::holds_alternative<std::monostate>(companion::applyConfig(
        parsed(row.toml), dir, kEveryFlag, row.positionals, line)))
        << row.toml;
    EXPECT_EQ(line.positional, row.expected) << row.toml;
  }
}

// The header and old header files are read where they are judged, and
// their bytes go with the command line under the paths it gives for them,
// so that the programs never open those paths again (by then another file
// may be in their place).
TEST(ConfigFileTest, HeaderFilesTravelAsTheBytesJudged) {
  TempTree t;
  // Makes the tree a work tree with the configuration's directory below its top rather than at it.
  t.mkdir(".git");
  t.write("conf/h.txt", kHeader);
  t.write("conf/old.txt", "Copyright Old\n");
  const std::string dir = t / "conf";  // the file's directory
  CommandLine line;
  ASSERT_TRUE(std::holds_alternative<std::monostate>(
      companion::applyConfig(parsed("header = 'h.txt'\nold = ['old.txt']"), dir,
                             kEveryFlag, Positionals::headerFiles, line)));
  // The size and null checks in this test are ASSERTs because the next line indexes or
  // dereferences what they guard.
  ASSERT_FALSE(line.positional.empty());
  // The lookup goes by the path exactly as it stands in the merged command line, so the positional
  // itself is used as the key and not a path rebuilt from `dir`.
  ASSERT_NE(line.readFile(line.positional[0]), nullptr);
  EXPECT_EQ(*line.readFile(line.positional[0]), kHeader);
  ASSERT_EQ(line.all("old").size(), 1u);
  ASSERT_NE(line.readFile(line.all("old")[0]), nullptr);
  EXPECT_EQ(*line.readFile(line.all("old")[0]), "Copyright Old\n");
  // A path the file did not name is the program's to read.
  EXPECT_EQ(line.readFile("h.txt"), nullptr);
}

// Runs the real programs on one tree, rewriting the configuration for each row. An error must give
// status 2, no standard output and a single line made of program, file, line, key where there is
// one, and reason. The cases at the end show which paths remain allowed.
TEST(ConfigFileTest, MalformedFilesAreNamedWithLineAndKey) {
  TempTree t;
  makeTree(t);
  t.mkdir("adir");
  t.write("sub/h.txt", kHeader);
  // By name this lies inside the tree, but it leads to a device that yields bytes without end. A
  // program that followed the link and read to the end of the file would not finish.
  ASSERT_EQ(::symlink("/dev/zero", (t / "zero.txt").c_str()), 0);
  // A link's target is resolved from the directory that holds the link, so this one reaches the
  // h.txt at the top. It stays inside the tree and is accepted near the end of the test.
  ASSERT_EQ(::symlink("../h.txt", (t / "sub/in.txt").c_str()), 0);
  // Opening a pipe for reading normally waits for a writer, and none comes here. The rows using it
  // therefore also show that the refusal does not hang.
  ASSERT_EQ(::mkfifo((t / "pipe.txt").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/etc", (t / "etc").c_str()), 0);
  // Sparse: past the header file's bound, taking no disk.
  t.write("big.txt", "");
  // One byte over the limit is the smallest size that has to be refused.
  ASSERT_EQ(::truncate((t / "big.txt").c_str(),
                       static_cast<off_t>(process::kHeaderFileLimit + 1)),
            0);
  // The work tree as the messages name it, its links resolved.
  std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(t.root().c_str(), nullptr), &std::free);
  // realpath returns null on failure, and the next statement builds a string from the pointer. The
  // buffer comes from malloc, hence the deleter that calls free.
  ASSERT_NE(real, nullptr);
  const std::string outside =
      ": not inside the work tree " + std::string(real.get());
  struct Row {
    const char* name;
    std::string toml;
    std::string message;  // after "quillmark-check: .quillmark.toml:"
    // Rows that leave this out are run through the check program alone.
    bool hook = false;    // the hook names it the same way
  };
  // A reason quoting a long value keeps its start and its end.
  const std::string longStyle = "c=" + std::string(300, 's');
  // The reason in full, before it is cut. It quotes the 300-character name twice, so it is well
  // past the 400 characters that are kept.
  const std::string styleReason =
      "\"" + longStyle + "\": unknown comment style \"" +
      std::string(300, 's') +
      "\"; the styles are block, line, hash, dash, semicolon, percent, markup";
  // Two directories of 200 characters rather than one of 400, because a single name is commonly
  // limited to 255 bytes and would fail with a different error. The path has 407 characters and
  // the reason 439, enough to be cut.
  const std::string longPath =
      std::string(200, 'p') + "/" + std::string(200, 'p') + "/h.txt";
  const std::string pathReason =
      "open " + longPath + ": no such file or directory";
  // Keeps the first and last 200 characters with "..." between them, 403 in all. It is meant for
  // reasons longer than 400 characters; below 200 the subtraction would wrap and substr would
  // throw.
  const auto elided = [](const std::string& reason) {
    return reason.substr(0, 200) + "..." + reason.substr(reason.size() - 200);
  };
  const std::vector<Row> rows = {
      {"unknown key", "header = 'h.txt'\n\ncolour = 'red'\n",
       "3: colour: unknown key"},
      {"a table", "[check]\ngit = true\n", "1: check: unknown key"},
      {"a key no companion has in a file", "diff = true\n",
       "1: diff: unknown key"},
      {"string for a list", "ignore = 'build'\n",
       "1: ignore: expected an array of paths (strings)"},
      {"number in a list", "style = [\n  'c=line',\n  3,\n]\n",
       "3: style: expected an array of strings"},
      {"number for a switch", "git = 1\n", "1: git: expected true or false"},
      {"list for a path", "header = ['h.txt']\n",
       "1: header: expected a path (a string)"},
      {"year of another type", "year = 20.5\n",
       "1: year: expected a year (an integer or a string)"},
      {"bad TOML", "header = 'h.txt'\n[unclosed\n",
       "2: Error while parsing table header: expected ']', saw '\\n'"},
      // The parser's words quote what it saw, a line end too.
      {"bad TOML quoting a line end", "header = 'h.txt'\ngit = tru\n",
       "2: \"Error while parsing boolean: expected 'true', saw "
       "'tru\\n'\""},
      {"a key twice", "git = true\ngit = false\n",
       "2: Error while parsing key-value pair: cannot redefine existing "
       "boolean 'git'"},
      {"missing header", "header = 'missing.txt'\n",
       "1: header: open missing.txt: no such file or directory", true},
      {"header that is a directory", "header = 'adir'\n",
       "1: header: read adir: is a directory", true},
      {"missing old header", "header = 'h.txt'\nold = ['gone.txt']\n",
       "2: old: open gone.txt: no such file or directory", true},
      {"ignore with a comma", "ignore = ['a,b']\n",
       "1: ignore: an entry may be neither empty nor hold a comma"},
      {"root without header", "root = 'src'\n",
       "1: root: needs the header key in the same file"},
      {"control characters stay quoted", "\"a\\u001b[2Jb\" = 1\n",
       "1: \"a\\033[2Jb\": unknown key"},
      {"a long key is cut", "\"" + std::string(100, 'k') + "\" = 1\n",
       "1: " + std::string(64, 'k') + "...: unknown key"},
      // Of the right type, the wrong content.
      {"year out of range", "year = 3000\n",
       "1: year: expected a year of four digits, 1000 to 2999, not \"3000\""},
      {"year not a year", "year = '20x4'\n",
       "1: year: expected a year of four digits, 1000 to 2999, not \"20x4\""},
      {"unknown style", "style = ['c=line', 'c=foo']\n",
       "1: style: \"c=foo\": unknown comment style \"foo\"; the styles are "
       "block, line, hash, dash, semicolon, percent, markup"},
      {"style for an unknown type", "style = ['zz=line']\n",
       "1: style: \"zz=line\": unknown file type \"zz\""},
      {"a long style is cut", "style = ['" + longStyle + "']\n",
       "1: style: " + elided(styleReason)},
      {"a long header path is cut", "header = '" + longPath + "'\n",
       "1: header: " + elided(pathReason), true},
      // The header files the repository names lie inside it.
      {"header a device", "header = '/dev/zero'\n",
       "1: header: /dev/zero" + outside, true},
      {"header the environment", "header = '/proc/self/environ'\n",
       "1: header: /proc/self/environ" + outside, true},
      {"header above the tree", "header = '../h.txt'\n",
       "1: header: ../h.txt" + outside, true},
      {"header a link out", "header = 'zero.txt'\n",
       "1: header: open zero.txt: a link leads out of the work tree", true},
      {"header a pipe", "header = 'pipe.txt'\n",
       "1: header: read pipe.txt: not a regular file", true},
      {"header past the bound", "header = 'big.txt'\n",
       "1: header: read big.txt: file too large", true},
      {"old header a link out", "header = 'h.txt'\nold = ['zero.txt']\n",
       "2: old: open zero.txt: a link leads out of the work tree", true},
      {"old header a pipe", "header = 'h.txt'\nold = ['pipe.txt']\n",
       "2: old: read pipe.txt: not a regular file", true},
      {"old header past the bound", "header = 'h.txt'\nold = ['big.txt']\n",
       "2: old: read big.txt: file too large", true},
      {"old header a device", "header = 'h.txt'\nold = ['/dev/zero']\n",
       "2: old: /dev/zero" + outside, true},
      {"root elsewhere", "header = 'h.txt'\nroot = '/etc'\n",
       "2: root: /etc" + outside},
      {"root through a link out", "header = 'h.txt'\nroot = 'etc'\n",
       "2: root: etc" + outside},
      {"nested too deeply",
       "header = 'h.txt'\n\n" + std::string(40, 'a') + "." +
           std::string(40, 'a') + " = 1\n" + "a" + repeated(".a", 40) +
           " = 1\n",
       "4: nested deeper than 32 levels"},
  };
  for (const Row& row : rows) {
    t.write(".quillmark.toml", row.toml);
    // No arguments are passed, so the header and the rest can only come from the file under test.
    const RunOutput r = check(t, "", {});
    EXPECT_EQ(r.status, 2) << row.name;
    // Nothing may be judged or printed before the configuration has been accepted as a whole.
    EXPECT_EQ(r.out, "") << row.name;
    EXPECT_EQ(r.err, "quillmark-check: .quillmark.toml:" + row.message + "\n")
        << row.name;
    if (row.hook) {
      const RunOutput hook = preCommit(t, "", {"b.c"});
      EXPECT_EQ(hook.status, 2) << row.name;
      EXPECT_EQ(hook.err,
                "quillmark-pre-commit: .quillmark.toml:" + row.message + "\n")
          << row.name;
      // b.c lacks the header, so finding it unchanged shows that the hook stopped before touching
      // the files it was given.
      EXPECT_EQ(t.read("b.c"), kLacking) << row.name;
    }
  }
  // The hook names it the same way, as found from where it runs.
  t.write(".quillmark.toml", "header = 'h.txt'\nreplace = 'yes'\n");
  // Run from src, the hook must name the file as ../.quillmark.toml, relative to its own directory
  // and not to the top.
  const RunOutput r = preCommit(t, "src", {"s.c"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "quillmark-pre-commit: ../.quillmark.toml:2: replace: expected "
            "true or false\n");
  t.write(".quillmark.toml", "year = 3000\n");
  // The file has no header key this time, so h.txt is given as an argument. The year is refused
  // all the same.
  const RunOutput year = preCommit(t, "", {"h.txt", "b.c"});
  EXPECT_EQ(year.status, 2);
  EXPECT_EQ(year.err,
            "quillmark-pre-commit: .quillmark.toml:1: year: expected a year of "
            "four digits, 1000 to 2999, not \"3000\"\n");
  // Inside the tree, through a link that stays in it, or absolute: read.
  for (const std::string& header : {std::string("sub/in.txt"), t / "h.txt"}) {
    t.write(".quillmark.toml",
            "header = '" + header + "'\nextensions = ['c']\nroot = 'src'\n");
    const RunOutput in = check(t, "", {});
    // Status 1 means the run went through and found a file without the header, here src/s.c. A
    // refused configuration would give 2.
    EXPECT_EQ(in.status, 1) << header;
    EXPECT_EQ(in.err, "") << header;
  }
  // The command line still takes any path, a header outside the tree too.
  TempTree elsewhere;
  elsewhere.write("h.txt", kHeader);
  // The file must not name a header here. If it did, the first argument would be taken as the root
  // and not as the header.
  t.write(".quillmark.toml", "ignore = ['build']\n");
  const RunOutput given = check(t, "", {elsewhere / "h.txt", "src", "c"});
  EXPECT_EQ(given.status, 1);
  EXPECT_EQ(given.err, "");
  // Past its bound the file is refused unread.
  t.write(".quillmark.toml", std::string(companion::kConfigFileLimit + 1, ' '));
  // Blanks alone are valid TOML, so size is the only ground for refusal. The message has no line
  // or key, since nothing was parsed.
  const RunOutput large = check(t, "", {});
  EXPECT_EQ(large.status, 2);
  EXPECT_EQ(large.err,
            "quillmark-check: read .quillmark.toml: file too large\n");
}

// Nesting is counted on the text before the parser sees it, which recurses
// once per level: tables, arrays, inline tables and dotted keys, each a
// level, and what strings and comments hold none.
TEST(ConfigFileTest, DeepNestingIsRefusedBeforeParsing) {
  // Compared as the whole reason, so that a refusal for depth is told apart from other parse
  // errors.
  const std::string deep = "nested deeper than 32 levels";
  struct Row {
    std::string toml;
    bool refused;  // for its depth
  };
  // Levels add up across a table header and the keys below it: 21 names in the header and 16 in
  // the key make 37. The row of 40 opening brackets that are not closed is bad TOML too, yet depth
  // must be the reason given, as the count comes before parsing. Forty entries side by side in one
  // array add no depth.
  const std::vector<Row> rows = {
      {"a" + repeated(".a", 32) + " = 1\n", true},
      {"a" + repeated(".a", 30) + " = 1\n", false},
      {"[a" + repeated(".a", 32) + "]\n", true},
      {"[[a" + repeated(".a", 32) + "]]\n", true},
      {"[a" + repeated(".a", 20) + "]\nb" + repeated(".b", 15) + " = 1\n",
       true},
      {"a = " + repeated("[", 40) + repeated("]", 40) + "\n", true},
      {"a = " + repeated("{b = ", 40) + "1" + repeated("}", 40) + "\n", true},
      {"a = [\n" + repeated("  [\n", 40) + repeated("]", 41) + "\n", true},
      {"a = {" + repeated("b.", 40) + "c = 1}\n", true},
      {"x = 1\n\n" + repeated("[", 40) + "\n", true},
      // Dots and brackets in strings and comments are none.
      {"header = '" + repeated("a.[{", 40) + "'\n", false},
      {"holder = [\"" + repeated(".[{\\\"", 40) + "\"]\n", false},
      {"holder = ['''\n" + repeated("a.[{'\n", 40) + "''']\n", false},
      {"holder = [\"\"\"\n" + repeated("a.[{\"\n", 40) + "\"\"\"]\n", false},
      {"# " + repeated("a.[{", 40) + "\ngit = true\n", false},
      {"\"" + repeated("a.", 40) + "\" = 1\n", false},
      {"style = [" + repeated("'c=line', ", 40) + "]\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.toml);
    auto read = companion::parseConfig(row.toml);
    const auto* error = std::get_if<ConfigError>(&read);
    if (!row.refused) {
      // A row that is not too deep may still be refused for something else, such as an unknown
      // key, so only the depth reason is ruled out. The streamed text is evaluated only when the
      // check fails, and then `error` is not null.
      EXPECT_TRUE(error == nullptr || error->reason != deep) << error->reason;
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->reason, deep);
      // No key has been read when the count stops, so the error carries just the line and the
      // reason.
      EXPECT_EQ(error->key, "");
    }
  }
  // 50,000 dotted levels in 100 KB, which overflowed the parser's stack.
  EXPECT_TRUE(std::holds_alternative<ConfigError>(
      companion::parseConfig("a" + repeated(".a", 50'000) + " = 1\n")));
}

// Each key against the option it stands for, end to end: the same lines,
// the same status and, for the hook, the same files afterwards.
TEST(ConfigFileTest, RunWithTheFileEqualsRunWithTheOption) {
  struct Row {
    const char* key;  // TOML beside header = "h.txt"
    std::vector<std::string> option;
  };
  // The row with no key and no option is the baseline: header and extensions alone must match the
  // three plain arguments.
  const std::vector<Row> checkRows = {
      {"", {}},
      {"ignore = ['build', 'b.c']", {"-i", "build,b.c"}},
      {"style = ['c=line']", {"--style", "c=line"}},
      {"all-types = true", {"--all-types"}},
      {"year = 2030", {"--year", "2030"}},
      {"year = '2030'", {"--year", "2030"}},
      {"update-year = true", {"--update-year"}},
      {"exact-year = true", {"--exact-year"}},
  };
  for (const Row& row : checkRows) {
    // Both runs of a row share this tree. The configuration is still there during the second one,
    // and --no-config is what keeps it from being applied.
    TempTree t;
    makeTree(t);
    t.write(".quillmark.toml",
            "header = 'h.txt'\nextensions = ['c']\n" + std::string(row.key));
    std::vector<std::string> args = {"--no-config"};
    args.insert(args.end(), row.option.begin(), row.option.end());
    // Spells out what the file supplies in the other run: its header, its own directory as the
    // root, and its one extension.
    args.insert(args.end(), {"h.txt", ".", "c"});
    const RunOutput with = check(t, "", {});
    const RunOutput without = check(t, "", args);
    EXPECT_EQ(with.out, without.out) << row.key;
    EXPECT_EQ(with.err, without.err) << row.key;
    EXPECT_EQ(with.status, without.status) << row.key;
    // Without this, two runs that failed with the same message would count as equal.
    EXPECT_EQ(without.err, "") << row.key;
  }
  // No extensions key is needed, since the hook takes the files as arguments. The update-year row
  // sets two keys on two lines and matches two options.
  const std::vector<Row> hookRows = {
      {"", {}},
      {"ignore = ['build']", {"-i", "build"}},
      {"style = ['c=line']", {"--style", "c=line"}},
      {"replace = true", {"--replace"}},
      {"update-year = true\nyear = 2030", {"--update-year", "--year", "2030"}},
      {"exact-year = true", {"--exact-year"}},
  };
  const std::vector<std::string> files = {"a.c", "b.c", "build/gen.c",
                                          "other.c"};
  for (const Row& row : hookRows) {
    // Two trees with the same files, because the first hook run may change the files that the
    // second is to be compared on.
    TempTree with, without;
    for (const TempTree* t : {&with, &without}) {
      makeTree(*t);
      t->write("other.c", "/* Copyright 2001 Someone Else */\nint o;\n");
    }
    with.write(".quillmark.toml", "header = 'h.txt'\n" + std::string(row.key));
    std::vector<std::string> args = {"--no-config"};
    args.insert(args.end(), row.option.begin(), row.option.end());
    args.push_back("h.txt");
    args.insert(args.end(), files.begin(), files.end());
    // Only the files are passed here; the header comes from the configuration. The other run has
    // to name it ahead of the files.
    const RunOutput a = preCommit(with, "", files);
    const RunOutput b = preCommit(without, "", args);
    EXPECT_EQ(a.out, b.out) << row.key;
    EXPECT_EQ(a.err, b.err) << row.key;
    EXPECT_EQ(a.status, b.status) << row.key;
    for (const std::string& f : files) {
      EXPECT_EQ(with.read(f), without.read(f)) << row.key << " " << f;
    }
  }
}

// The git selection as keys, in a real repository with an ignored build/,
// an untracked file and a submodule: the same files as the options select,
// from the top and from below it.
TEST(ConfigFileTest, GitKeysSelectAsTheirOptions) {
  TempTree t;
  // HOME in the temporary tree and GIT_CONFIG_NOSYSTEM keep the machine's own git settings out of
  // the result. The check runs below get the same environment.
  const std::vector<std::string> env = {"TERM=dumb", "HOME=" + t.root(),
                                        "GIT_CONFIG_NOSYSTEM=1",
                                        "PATH=/usr/local/bin:/usr/bin:/bin"};
  // The common options go in front of the subcommand, where git expects them. Committing needs an
  // identity, and protocol.file.allow=always is needed because current git refuses by default to
  // clone a submodule from a local path.
  auto git = [&](const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", t / dir, "-c", "user.name=t", "-c",
                               "user.email=t@example.com", "-c",
                               "protocol.file.allow=always"});
    const RunOutput r = testing::runIn("/usr/bin/git", t.root(), args,
                                       testing::ChildUser::same, env);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  // The submodule's source must be a repository with a commit before it can be added below, so it
  // is built first.
  t.write("subsrc/m.c", kLacking);
  git("subsrc", {"init", "-q"});
  git("subsrc", {"add", "-A"});
  git("subsrc", {"commit", "-qm", "sub"});
  t.write("repo/h.txt", kHeader);
  t.write("repo/a.c", kLacking);
  t.write("repo/src/s.c", kLacking);
  t.write("repo/.gitignore", "build/\n");
  t.write("repo/build/gen.c", kLacking);
  git("repo", {"init", "-q"});
  // Run after .gitignore is written, so build/gen.c is not added. The repository itself has no
  // commit: being in the index is enough for a file to be selected.
  git("repo", {"add", "-A"});
  git("repo", {"submodule", "add", "-q", t / "subsrc", "sub"});
  // Written after the last add, which is what leaves it untracked.
  t.write("repo/untracked.c", kLacking);
  struct Row {
    const char* keys;
    std::vector<std::string> options;
    // The two rows differ by one file: a.c and src/s.c make 2, and sub/m.c from the submodule
    // makes 3.
    const char* counted;  // the totals line starts so
  };
  const std::vector<Row> rows = {
      {"git = true", {"--git"}, "checked 2 files"},
      {"git = true\nrecurse-submodules = true",
       {"--git", "--recurse-submodules"},
       "checked 3 files"},
  };
  for (const Row& row : rows) {
    t.write("repo/.quillmark.toml",
            "header = 'h.txt'\nextensions = ['c']\n" + std::string(row.keys));
    for (const char* cwd : {"repo", "repo/src"}) {
      // The way from the working directory to the top, used for the explicit header and root. From
      // repo/src they become "../h.txt" and "..", so both runs should print paths in the same
      // form.
      const std::string up = std::string(cwd) == "repo" ? "." : "..";
      std::vector<std::string> args = {"--no-config"};
      args.insert(args.end(), row.options.begin(), row.options.end());
      args.insert(args.end(), {up + "/h.txt", up, "c"});
      const RunOutput with = testing::runIn(QUILLMARK_CHECK_BINARY, t / cwd, {},
                                            testing::ChildUser::same, env);
      const RunOutput without = testing::runIn(
          QUILLMARK_CHECK_BINARY, t / cwd, args, testing::ChildUser::same, env);
      EXPECT_EQ(with.out, without.out) << row.keys << " in " << cwd;
      EXPECT_EQ(with.status, without.status) << row.keys << " in " << cwd;
      // Equal output alone would also pass if both runs selected the wrong files, so the files
      // left out and the total are checked on their own.
      EXPECT_EQ(with.out.find("untracked"), std::string::npos) << with.out;
      EXPECT_EQ(with.out.find("gen.c"), std::string::npos) << with.out;
      EXPECT_NE(with.out.find(row.counted), std::string::npos) << with.out;
    }
  }
}

TEST(ConfigFileTest, PathsInTheFileAreTheFilesWhereverTheRunIs) {
  TempTree t;
  makeTree(t);
  // The header sits in a subdirectory, so its path has to be resolved from the file's directory to
  // be found from either place.
  t.write("tools/h.txt", kHeader);
  t.write(".quillmark.toml",
          "header = 'tools/h.txt'\nextensions = ['c']\nignore = ['build']\n");
  // From the top and from below it the same files are judged, every build/
  // left out as -i build leaves it out.
  const RunOutput top = check(t, "", {});
  EXPECT_EQ(top.out,
            "b.c: no license header\nsrc/s.c: no license header\n"
            "checked 3 files: 1 ok, 2 no license header, 0 another license "
            "header, 0 errors\n");
  // The working directory is itself an ignored one below the top. The root is still the file's
  // directory, so the same 3 files are judged and only the printed prefix changes.
  const RunOutput below = check(t, "src/build", {});
  EXPECT_EQ(below.out,
            "../../b.c: no license header\n../../src/s.c: no license header\n"
            "checked 3 files: 1 ok, 2 no license header, 0 another license "
            "header, 0 errors\n");
  // A root given on the command line wins over the file's directory, and a
  // list given there adds to the file's.
  const RunOutput root = check(t, "src", {"-i", "s.c", "."});
  // An empty selection needs both lists: -i drops s.c and the file's ignore drops build/deep.c.
  // Had the command line replaced the list, deep.c would have been judged.
  EXPECT_EQ(root.out,
            "no file selected: no file under \".\" has one of the extensions "
            ".c\nchecked 0 files: 0 ok, 0 no license header, 0 another "
            "license header, 0 errors\n");
  // The single argument is the root, while header and extensions still come from the file. Only
  // s.c is left under src.
  const RunOutput rooted = check(t, "src", {"."});
  EXPECT_EQ(rooted.out,
            "s.c: no license header\n"
            "checked 1 files: 0 ok, 1 no license header, 0 another license "
            "header, 0 errors\n");
  // Given from elsewhere, its paths are still beside it.
  t.write("elsewhere/.keep", "");
  // The --config path is relative to the working directory, but the paths inside the file are not.
  // The directory is in the same tree, so the same 3 files are found, now printed with "../".
  const RunOutput given =
      check(t, "elsewhere", {"--config", "../.quillmark.toml"});
  EXPECT_EQ(given.out,
            "../b.c: no license header\n../src/s.c: no license header\n"
            "checked 3 files: 1 ok, 2 no license header, 0 another license "
            "header, 0 errors\n");
}

TEST(ConfigFileTest, FoundAtTheTopOfTheWorkTreeOnly) {
  // Ignoring both build and src leaves only a.c and b.c, so a run that used this file counts 2.
  const std::string config =
      "header = 'h.txt'\nextensions = ['c']\nignore = ['build', 'src']\n";
  const std::string judgedTop =
      "b.c: no license header\n"
      "checked 2 files: 1 ok, 1 no license header, 0 another license header, "
      "0 errors\n";
  // Without a configuration and without arguments this is the error to expect, so it serves as the
  // sign that the file was not used.
  const std::string missing =
      "quillmark-check: missing arguments: a license header file, a source "
      "path and at least one extension\n";
  struct Row {
    const char* name;
    const char* gitEntry;  // "dir", "file" or "" for none
    const char* configAt;  // directory of .quillmark.toml
    const char* cwd;
    std::string out;       // what is printed
    std::string errStart;  // how the error output starts
  };
  const std::vector<Row> rows = {
      {"at the top", "dir", "", "", judgedTop, ""},
      {"from a subdirectory", "dir", "", "src/build",
       "../../b.c: no license header\n"
       "checked 2 files: 1 ok, 1 no license header, 0 another license "
       "header, 0 errors\n",
       ""},
      {"a worktree's .git file", "file", "", "src",
       "../b.c: no license header\n"
       "checked 2 files: 1 ok, 1 no license header, 0 another license "
       "header, 0 errors\n",
       ""},
      {"outside any work tree", "", "", "", "", missing},
      {"not below the top", "dir", "src", "src", "", missing},
  };
  for (const Row& row : rows) {
    TempTree t;
    makeTree(t);
    ::rmdir((t / ".git").c_str());
    // makeTree has made a .git directory, which was removed just above, and each row puts back the
    // kind it needs. The row with none relies on the temporary directory not lying inside some
    // other work tree.
    if (std::string(row.gitEntry) == "dir") {
      t.mkdir(".git");
    } else if (std::string(row.gitEntry) == "file") {
      // A linked worktree has a file of this form in place of the directory. Its target lies
      // outside this tree, and being there as a file is enough to mark the top.
      t.write(".git", "gitdir: /elsewhere/.git/worktrees/w\n");
    }
    // Gives ".quillmark.toml" for the top and "src/.quillmark.toml" for src. In the last row the
    // file is in the working directory itself and must still be passed over, because that is not
    // the top.
    t.write(std::string(row.configAt) + (*row.configAt ? "/" : "") +
                ".quillmark.toml",
            config);
    const RunOutput r = check(t, row.cwd, {});
    EXPECT_EQ(r.out, row.out) << row.name;
    EXPECT_EQ(r.err.substr(0, row.errStart.size()), row.errStart) << row.name;
    // An empty errStart matches the start of any text, so the rows that expect no error need this
    // check to prove it.
    EXPECT_EQ(r.err.empty(), row.errStart.empty()) << row.name << r.err;
  }
}

TEST(ConfigFileTest, ASubmoduleIsAWorkTreeOfItsOwn) {
  TempTree t;
  makeTree(t);
  t.write(".quillmark.toml", "header = 'h.txt'\nextensions = ['c']\n");
  // This file makes sub the top of its own work tree. The lookup ends there, finds no
  // configuration and leaves the run without its arguments.
  t.write("sub/.git", "gitdir: ../.git/modules/sub\n");
  t.write("sub/x.c", kLacking);
  // The outer project's file does not govern the submodule.
  const RunOutput r = check(t, "sub", {});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("quillmark-check: missing arguments")) << r.err;
}

TEST(ConfigFileTest, NoConfigAndConfigFile) {
  TempTree t;
  makeTree(t);
  t.write(".quillmark.toml", "header = 'h.txt'\nextensions = ['c']\n");
  // Its ignore list leaves only a.c, which holds the header, so status 0 shows that it replaced
  // the work tree's file, under which b.c would be reported.
  t.write("strict.toml",
          "header = 'h.txt'\nextensions = ['c']\n"
          "ignore = ['b.c', 'build', 'src']\n");
  t.write("a,b/q.toml", "header = '../h.txt'\nignore = ['build']\n");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // Printed after mistakes in the arguments themselves, such as missing ones or options that
  // contradict each other. A file that cannot be opened or used gives its one line without it.
  const std::string usage =
      "usage: quillmark-check [--format text|json|github] [-i path1,...] "
      "[--style TYPE=STYLE]... [--all-types] license-header-path src-path "
      "extensions...\n";
  const std::vector<Row> rows = {
      // Ignored: the command line names everything.
      {{"--no-config", "-i", "build,src", "h.txt", ".", "c"},
       1,
       "b.c: no license header\n"
       "checked 2 files: 1 ok, 1 no license header, 0 another license "
       "header, 0 errors\n",
       ""},
      {{"--no-config"},
       2,
       "",
       "quillmark-check: missing arguments: a license header file, a source "
       "path and at least one extension\n" +
           usage},
      // Another file in place of the work tree's.
      {{"--config", "strict.toml"},
       0,
       "checked 1 files: 1 ok, 0 no license header, 0 another license "
       "header, 0 errors\n",
       ""},
      {{"--config", "absent.toml"},
       2,
       "",
       "quillmark-check: open absent.toml: no such file or directory\n"},
      {{"--config", "src"},
       2,
       "",
       "quillmark-check: read src: is a directory\n"},
      // -i would split an entry put beneath that directory.
      {{"--config", "a,b/q.toml"},
       2,
       "",
       "quillmark-check: a,b/q.toml:2: ignore: the path to the file's "
       "directory holds a comma, which -i cannot take\n"},
      {{"--config", "bad\nname.toml"},
       2,
       "",
       "quillmark-check: open \"bad\\nname.toml\": no such file or "
       "directory\n"},
      {{"--config", "strict.toml", "--no-config"},
       2,
       "",
       "quillmark-check: --config and --no-config cannot be given together\n" +
           usage},
  };
  for (const Row& row : rows) {
    const RunOutput r = check(t, "", row.args);
    // The first argument serves as the label, so a row needs at least one.
    EXPECT_EQ(r.status, row.status) << row.args[0];
    EXPECT_EQ(r.out, row.out) << row.args[0];
    EXPECT_EQ(r.err, row.err) << row.args[0];
  }
  // Help needs no configuration, even a broken one.
  t.write(".quillmark.toml", "not toml");
  // The file is not valid TOML and would end another run with status 2. Help must therefore be
  // answered before the configuration is read.
  const RunOutput help = check(t, "", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: quillmark-check")) << help.out;
}

}  // namespace
}  // namespace quillmark
