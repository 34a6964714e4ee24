/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// quillmark-pre-commit --diff: it changes nothing, and git apply of what it
// prints makes of a copy of the tree, byte for byte, what the run without
// --diff makes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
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

class DryRun : public ::testing::TestWithParam<bool> {};

TEST_P(DryRun, GitApplyOfTheDiffGivesWhatTheRunWrites) {
  if (!testing::gitInstalled()) {
    GTEST_SKIP() << "git is not installed, so no diff can be applied";
  }
  const bool crlfEnds = GetParam();
  TempTree real, dry;
  writeFixtures(real, crlfEnds);
  writeFixtures(dry, crlfEnds);
  std::vector<Seen> before;
  for (const Fixture& f : fixtures()) {
    before.push_back(seen(dry, f.name));
  }

  const RunOutput shown = hook(dry, withDiff(hookArgs()));
  EXPECT_EQ(shown.status, 1) << shown.err;
  // Files left alone are named beside the diff, not in it: git apply
  // would pass over such lines, so each line is looked at here.
  EXPECT_TRUE(shown.out.starts_with("--- a/")) << shown.out;
  EXPECT_TRUE(onlyDiffLines(shown.out)) << shown.out;
  EXPECT_NE(shown.err.find("package.json: no comment style for this file "
                           "type\n"),
            std::string::npos)
      << shown.err;
  for (std::size_t i = 0; i < fixtures().size(); ++i) {
    EXPECT_EQ(seen(dry, fixtures()[i].name), before[i]) << fixtures()[i].name;
  }

  ASSERT_EQ(hook(real, hookArgs()).status, 1);
  const auto [status, said] = testing::gitApply(dry.root(), shown.out);
  ASSERT_EQ(status, 0) << said << shown.out;
  for (const Fixture& f : fixtures()) {
    EXPECT_EQ(dry.read(f.name), real.read(f.name)) << f.name;
  }

  // Nothing is left to show.
  const RunOutput again = hook(dry, withDiff(hookArgs()));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out, "");
}

INSTANTIATE_TEST_SUITE_P(LineEnds, DryRun, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "CrLf" : "Lf");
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
