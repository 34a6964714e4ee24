/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The check of the directories on the way to listed paths, by one checker
// over a run of paths, as one worker meets them: what it learnt of one path
// must never excuse a link on the way to the next.

#include "process/listed_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace quillmark::process {
namespace {

using testing::TempTree;

TEST(ListedWayCheck, ALinkOnTheWayIsFoundWhateverCameBefore) {
  TempTree t;
  t.write("root/dir/b/c.c", "");
  t.write("root/dir/b/d/e.c", "");
  t.write("root/dir/ab/f.c", "");
  ASSERT_EQ(::symlink("b", (t / "root/dir/x").c_str()), 0);
  ASSERT_EQ(::symlink("dir", (t / "root/link").c_str()), 0);
  ASSERT_EQ(::symlink("ab", (t / "root/dir/a").c_str()), 0);
  ASSERT_EQ(::symlink("ab", (t / "root/dir/abc").c_str()), 0);
  const std::string root = t / "root";
  struct Step {
    std::string rel;                  // beneath the root
    std::optional<std::string> link;  // the directory refused; none: judged
  };
  // In this order, through one checker: each row after the first follows a
  // path that shares part of its way.
  const std::vector<Step> steps = {
      {"dir/b/c.c", std::nullopt},
      {"dir/x/c.c", "dir/x"},         // a sibling of a checked directory
      {"dir/b/d/e.c", std::nullopt},  // below the one checked
      {"dir/b/c.c", std::nullopt},    // back up
      {"link/b/c.c", "link"},         // right below the root
      {"dir/ab/f.c", std::nullopt},
      {"dir/abc/f.c", "dir/abc"},  // "ab" shared as letters only
      {"dir/ab/f.c", std::nullopt},
      {"dir/a/f.c", "dir/a"},    // "a" shared as letters only
      {"dir/x/d/e.c", "dir/x"},  // deeper through the same link
      {"dir/b/d/e.c", std::nullopt},
  };
  ListedRoot placed(root);
  ListedWayCheck check;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.rel);
    const std::string path = root + "/" + s.rel;
    const std::optional<std::size_t> first = placed.beneath(path);
    ASSERT_EQ(first, root.size() + 1);
    const std::optional<std::string> got = check.linkOnTheWay(path, *first);
    if (s.link) {
      EXPECT_EQ(got, "the directory " + root + "/" + *s.link +
                         " on its way is a link");
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace quillmark::process
