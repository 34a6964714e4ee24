/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// quillmark-pre-commit --diff: it changes nothing, and git apply of what it
// prints makes of a copy of the tree, byte for byte, what the run without
// --diff makes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "git_apply.h"
#include "polyglot_fixtures.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

using testing::RunOutput;
using testing::TempTree;
using namespace testing::polyglot;

struct Seen {
  std::string bytes;
  long long seconds = 0;
  long long nanoseconds = 0;
  bool operator==(const Seen&) const = default;
};

Seen seen(const TempTree& t, const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(t.path(name).c_str(), &st), 0) << name;
  return {t.read(name), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

RunOutput hook(const TempTree& t, std::vector<std::string> args) {
  return testing::runIn(QUILLMARK_PRE_COMMIT_BINARY, t.root(), std::move(args));
}

std::vector<std::string> withDiff(std::vector<std::string> args) {
  args.insert(args.begin(), "--diff");
  return args;
}

// Whether every line of `text` is one a unified diff holds.
bool onlyDiffLines(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    const std::string_view line = std::string_view(text).substr(at, lf - at);
    at = lf == std::string::npos ? text.size() : lf + 1;
    if (!(line.starts_with("--- ") || line.starts_with("+++ ") ||
          line.starts_with("@@ ") || line.starts_with(' ') ||
          line.starts_with('+') || line.starts_with('-') ||
          line == "\\ No newline at end of file")) {
      return false;
    }
  }
  return true;
}

// With CR LF line ends or LF, and with --update-year or without: a year
// brought up is a change of a line, not an insertion.
class DryRun : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// The files of a run with --update-year beyond the table: headers of ours
// whose years end before the year given.
const std::vector<std::string> kDated = {"dated.c", "dated.py"};

void writeDated(const TempTree& t, bool crlfEnds) {
  const std::string c =
      "/*\n * Copyright 2019 Example Ltd.\n * SPDX-License-Identifier: "
      "MIT\n */\n\nint d;\n";
  const std::string py =
      "# Copyright 2019-2024 Example Ltd.\n# SPDX-License-Identifier: "
      "MIT\n\nd = 1\n";
  t.write("dated.c", crlfEnds ? testing::crlf(c) : c);
  t.write("dated.py", crlfEnds ? testing::crlf(py) : py);
}

std::vector<std::string> argsFor(bool updateYear) {
  std::vector<std::string> args = hookArgs();
  if (updateYear) {
    args.insert(args.begin(), {"--update-year", "--year", "2030"});
    args.insert(args.end(), kDated.begin(), kDated.end());
  }
  return args;
}

TEST_P(DryRun, GitApplyOfTheDiffGivesWhatTheRunWrites) {
  if (!testing::gitInstalled()) {
    GTEST_SKIP() << "git is not installed, so no diff can be applied";
  }
  const auto [crlfEnds, updateYear] = GetParam();
  TempTree real, dry;
  writeFixtures(real, crlfEnds);
  writeFixtures(dry, crlfEnds);
  std::vector<std::string> names;
  for (const Fixture& f : fixtures()) {
    names.push_back(f.name);
  }
  if (updateYear) {
    writeDated(real, crlfEnds);
    writeDated(dry, crlfEnds);
    names.insert(names.end(), kDated.begin(), kDated.end());
  }
  std::vector<Seen> before;
  for (const std::string& name : names) {
    before.push_back(seen(dry, name));
  }

  const RunOutput shown = hook(dry, withDiff(argsFor(updateYear)));
  EXPECT_EQ(shown.status, 1) << shown.err;
  // Files left alone are named beside the diff, not in it: git apply
  // would pass over such lines, so each line is looked at here.
  EXPECT_TRUE(shown.out.starts_with("--- a/")) << shown.out;
  EXPECT_TRUE(onlyDiffLines(shown.out)) << shown.out;
  EXPECT_NE(shown.err.find("package.json: no comment style for this file "
                           "type\n"),
            std::string::npos)
      << shown.err;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(seen(dry, names[i]), before[i]) << names[i];
  }
  if (updateYear) {
    EXPECT_NE(shown.out.find("+ * Copyright 2019-2030 Example Ltd."),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("+# Copyright 2019-2030 Example Ltd."),
              std::string::npos)
        << shown.out;
  }

  ASSERT_EQ(hook(real, argsFor(updateYear)).status, 1);
  const auto [status, said] = testing::gitApply(dry.root(), shown.out);
  ASSERT_EQ(status, 0) << said << shown.out;
  for (const std::string& name : names) {
    EXPECT_EQ(dry.read(name), real.read(name)) << name;
  }

  // Nothing is left to show.
  const RunOutput again = hook(dry, withDiff(argsFor(updateYear)));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out, "");
}

INSTANTIATE_TEST_SUITE_P(LineEnds, DryRun,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(false, true)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "CrLf"
                                                                      : "Lf") +
                                  (std::get<1>(info.param) ? "UpdateYear" : "");
                         });

// Names git quotes in a diff come back to the same file through git apply.
TEST(DryRunNames, GitApplyFindsFilesOfNamesGitQuotes) {
  if (!testing::gitInstalled()) {
    GTEST_SKIP() << "git is not installed, so no diff can be applied";
  }
  for (const std::string name :
       {"with space.c", "tab\there.c", "quote\"back\\slash.c",
        "\xC3\xA9t\xC3\xA9.c", "bad\xFF.c"}) {
    SCOPED_TRACE(name);
    TempTree t;
    t.write("HEADER.txt", kHeaderFile);
    t.write(name, "int a;\n");
    const RunOutput shown = hook(t, {"--diff", "HEADER.txt", name});
    EXPECT_EQ(shown.status, 1) << shown.err;
    EXPECT_EQ(t.read(name), "int a;\n");
    const auto [status, said] = testing::gitApply(t.root(), shown.out);
    ASSERT_EQ(status, 0) << said << shown.out;
    EXPECT_EQ(t.read(name), kBlock + "int a;\n");
  }
}

// Each file is named in the diff as git names it, from the top of the
// work tree, however it was given, and once however often it was given:
// git apply takes the whole patch. A file outside the work tree gets no
// diff, and is named beside it.
TEST(DryRunNames, SpellingsOfAPathGiveGitsNameOnce) {
  if (!testing::gitInstalled()) {
    GTEST_SKIP() << "git is not installed, so no diff can be applied";
  }
  for (const bool inRepository : {false, true}) {
    SCOPED_TRACE(inRepository ? "in a repository, from below its top"
                              : "outside a repository");
    TempTree t, elsewhere;
    elsewhere.write("o.c", "int o;\n");
    // Inside a work tree the hook runs one level below its top.
    const std::string at = inRepository ? "w/" : "";
    const std::string up = inRepository ? "../" : "";
    if (inRepository) {
      t.mkdir(".git");  // all the hook looks for
    }
    t.write(at + "HEADER.txt", kHeaderFile);
    for (const char* name : {"x.c", "d.c", "e.c", "sub/s.c"}) {
      t.write(name, "int a;\n");
    }
    const struct {
      std::string given;
      std::string named;  // in the diff; empty: no hunk of its own
    } rows[] = {
        {up + "./x.c", "x.c"},  {up + "sub/../d.c", "d.c"},
        {t.path("e.c"), "e.c"}, {up + "sub/./s.c", "sub/s.c"},
        {up + "x.c", ""},       {t.path("sub/../d.c"), ""},
    };
    std::vector<std::string> args{"--diff", "HEADER.txt"};
    std::string names;
    for (const auto& row : rows) {
      args.push_back(row.given);
      if (!row.named.empty()) {
        names += "--- a/" + row.named + "\n+++ b/" + row.named + "\n";
      }
    }
    args.push_back(elsewhere.path("o.c"));
    const RunOutput shown =
        testing::runIn(QUILLMARK_PRE_COMMIT_BINARY,
                       inRepository ? t.path("w") : t.root(), args);
    EXPECT_EQ(shown.status, 1);
    std::string headers;
    for (std::size_t at = 0; at < shown.out.size();) {
      const std::size_t end = shown.out.find('\n', at) + 1;
      const std::string line = shown.out.substr(at, end - at);
      if (line.starts_with("--- ") || line.starts_with("+++ ")) {
        headers += line;
      }
      at = end;
    }
    EXPECT_EQ(headers, names);
    EXPECT_EQ(shown.err, elsewhere.path("o.c") +
                             ": error: outside the work tree " + t.root() +
                             ", where git apply cannot reach it: no diff "
                             "written\nquillmark-pre-commit: 1 files failed\n");
    // git apply itself, outside any repository, takes names from where it
    // runs.
    std::filesystem::remove_all(t.path(".git"));
    const auto [status, said] = testing::gitApply(t.root(), shown.out);
    ASSERT_EQ(status, 0) << said << shown.out;
    for (const char* name : {"x.c", "d.c", "e.c", "sub/s.c"}) {
      EXPECT_EQ(t.read(name), kBlock + "int a;\n") << name;
    }
    EXPECT_EQ(elsewhere.read("o.c"), "int o;\n");
  }
}

// --check already changes nothing; the two together are a usage error.
TEST(DryRunUsage, DiffAndCheckTogetherAreRefused) {
  TempTree t;
  t.write("HEADER.txt", kHeaderFile);
  t.write("a.c", "int a;\n");
  const RunOutput r = hook(t, {"--diff", "--check", "HEADER.txt", "a.c"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--check and --diff cannot be given together"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(t.read("a.c"), "int a;\n");
}

}  // namespace
}  // namespace quillmark
