/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_pre_commit/staging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace quillmark::pre_commit {
namespace {

using quillmark::testing::TempTree;

constexpr std::size_t R = kRepeated;

// Which of the given files is judged, and for which it stands: a file is
// one entry of a directory however it is spelt, and two entries stay two
// even where their directories cannot be looked up.
TEST(StagingTest, EachEntryIsJudgedOnceWhereFirstGiven) {
  TempTree t;
  t.write("x.c", "");
  t.write("sub/x.c", "");
  t.write("sub/s.c", "");
  t.write("f.c", "");
  ASSERT_EQ(::symlink("sub", t.path("link").c_str()), 0);
  struct Row {
    const char* name;
    std::vector<std::string> given;  // beneath the tree
    std::vector<std::size_t> judgedAs;
  };
  const Row rows[] = {
      {"spellings of one file",
       {"./x.c", "x.c", "sub/../x.c", "./x.c"},
       {0, R, R, R}},
      {"one name in two directories", {"x.c", "sub/x.c"}, {0, 1}},
      {"through a linked directory", {"sub/x.c", "link/x.c"}, {0, R}},
      {"one name in two directories that are not there",
       {"gone/x.c", "lost/x.c", "gone/x.c"},
       {0, 1, R}},
      {"paths that name no entry",
       {"sub/", "link/..", "sub/..", "sub/"},
       {0, 1, 2, R}},
      // A file is no directory: what lies "under" it is known by its
      // spelling, however its spellings meet.
      {"below a file", {"f.c/x.c", "./f.c/x.c"}, {0, 1}},
  };
  // Enough spellings of one file that their order is not kept by chance.
  Row many{"many spellings of one file", {}, {}};
  for (std::string dots; many.given.size() < 64; dots += "./") {
    many.given.push_back(dots + "x.c");
    many.judgedAs.push_back(many.given.size() == 1 ? 0 : R);
  }
  std::vector<Row> all(std::begin(rows), std::end(rows));
  all.push_back(many);
  for (const Row& row : all) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> files;
    for (const std::string& g : row.given) {
      files.push_back(t.path(g));
    }
    const Staging s = stage(files, nullptr);
    EXPECT_EQ(s.judgedAs, row.judgedAs);
    // Each judged file is the first given of its entry, in the given order.
    std::vector<std::string> staged, firsts;
    for (const Staged& one : s.staged) {
      staged.push_back(*one.path);
      EXPECT_FALSE(one.diffName.has_value());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (row.judgedAs[i] != R) {
        firsts.push_back(files[i]);
      }
    }
    EXPECT_EQ(staged, firsts);
  }
}

}  // namespace
}  // namespace quillmark::pre_commit
