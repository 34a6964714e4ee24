/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The diff writer of the hook's dry run: what it writes for a table of
// texts, and that git takes each diff back to the new text.

#include "quillmark_pre_commit/unified_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git_apply.h"
#include "temp_tree.h"

namespace quillmark::pre_commit {
namespace {

// One table of before and after texts drives two checks of unifiedDiff: its output is compared
// byte for byte with the expected hunk, and git then applies the same diff to a file holding the
// old text. The first check pins the format, the second shows that the format means what git takes
// it to mean. Equal texts and the quoting of file names are tested apart from the table.
struct Case {
  const char* what;
  std::string before;
  std::string after;
  std::string hunk;  // all after the two header lines
};

const std::vector<Case>& cases() {
  // Context and counts, worked for X put before e: the hunk starts three lines up at b, so it
  // spans b to e, 4 old lines and 5 new, hence "-2,4 +2,5". A count of 1 is left out, and an empty
  // side is written "0,0".
  static const std::vector<Case> table = {
      {"a header before five lines", "l1\nl2\nl3\nl4\nl5\n",
       "H\n\nl1\nl2\nl3\nl4\nl5\n", "@@ -1,3 +1,5 @@\n+H\n+\n l1\n l2\n l3\n"},
      {"an empty file", "", "H\n", "@@ -0,0 +1 @@\n+H\n"},
      {"after lines that stay first", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nX\ne\n",
       "@@ -2,4 +2,5 @@\n b\n c\n d\n+X\n e\n"},
      {"a header replaced", "# old\nx\n", "# new\nx\n",
       "@@ -1,2 +1,2 @@\n-# old\n+# new\n x\n"},
      {"a last line without LF", "x", "H\nx",
       "@@ -1 +1,2 @@\n+H\n x\n\\ No newline at end of file\n"},
      {"a last line that gains its LF", "a\nb", "a\nb\n",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"CR LF lines", "a\r\nb\r\n", "H\r\na\r\nb\r\n",
       "@@ -1,2 +1,3 @@\n+H\r\n a\r\n b\r\n"},
      {"a line like its neighbours", "x\nx\n", "x\nx\nx\n",
       "@@ -1,2 +1,3 @@\n x\n x\n+x\n"},
      {"all lines gone", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
  };
  return table;
}

TEST(UnifiedDiff, WritesOneHunkWithThreeLinesOfContext) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unifiedDiff("d/f.c", c.before, c.after),
              "--- a/d/f.c\n+++ b/d/f.c\n" + c.hunk);
  }
}

TEST(UnifiedDiff, EqualTextsGiveNoDiff) {
  // Equal texts give not even the two header lines, also when the last line has no LF.
  EXPECT_EQ(unifiedDiff("f.c", "a\nb", "a\nb"), "");
  EXPECT_EQ(unifiedDiff("f.c", "", ""), "");
}

TEST(UnifiedDiff, GitAppliesEachDiffToTheNewText) {
  if (!testing::gitInstalled()) {
    GTEST_SKIP() << "git is not installed";
  }
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Each case gets its own tree, since a diff may remove f.c.
    testing::TempTree t;
    t.write("f.c", c.before);
    const auto [status, said] =
        testing::gitApply(t.root(), unifiedDiff("f.c", c.before, c.after));
    EXPECT_EQ(status, 0) << said;
    // A diff that empties a file makes git remove it.
    EXPECT_EQ(t.exists("f.c") ? t.read("f.c") : "", c.after);
  }
}

TEST(UnifiedDiff, NamesFilesAsGitDoes) {
  // A space alone brings no quotes but a closing tab; other special bytes quote the whole name,
  // prefix included, with bytes such as 0xC3 in octal as \303.
  const struct {
    std::string path;
    std::string name;
  } names[] = {
      {"src/a.c", "a/src/a.c"},
      {"a b.c", "a/a b.c\t"},
      {"t\tx.c", "\"a/t\\tx.c\""},
      {"n\nl\r.c", "\"a/n\\nl\\r.c\""},
      {"q\"b\\.c", "\"a/q\\\"b\\\\.c\""},
      {"\xC3\xA9t\xC3\xA9.c", "\"a/\\303\\251t\\303\\251.c\""},
      {"\x1B[31m.c", "\"a/\\033[31m.c\""},
      {"del\x7F.c", "\"a/del\\177.c\""},
      {"bad\xFF.c", "\"a/bad\\377.c\""},
  };
  for (const auto& n : names) {
    EXPECT_EQ(diffHeaderName("a/", n.path), n.name) << n.path;
  }
}

}  // namespace
}  // namespace quillmark::pre_commit
