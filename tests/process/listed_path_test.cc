/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Where a listed path lies against the root, however either is written;
// and the check of the directories on the way to listed paths, by one
// checker over a run of paths, as one worker meets them: what it learnt of
// one path must never excuse a link on the way to the next.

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

// Works in a directory for as long as it lives.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : was_(4096, '\0') {
    EXPECT_NE(::getcwd(was_.data(), was_.size()), nullptr);
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(::chdir(was_.c_str()), 0); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string was_;
};

TEST(ListedRoot, PlacesAPathByWhereItLiesHoweverItIsWritten) {
  TempTree t;
  t.write("w/root/a.c", "");
  t.write("w/root/sub/x.c", "");
  t.write("out.c", "");
  ASSERT_EQ(::symlink(".", (t / "alias").c_str()), 0);        // above the root
  ASSERT_EQ(::symlink(".", (t / "w/root/self").c_str()), 0);  // inside it
  const std::string T = t.root();
  struct Case {
    std::string cwd;  // beneath the temporary tree
    std::string root;
    std::string path;                  // cleaned, as the run hands it out
    std::optional<std::string> below;  // none: not beneath
  };
  const std::vector<Case> cases = {
      {"w", "root", "root/a.c", "a.c"},
      {"w", T + "/w/root", "root/a.c", "a.c"},
      {"w", "root", T + "/w/root/a.c", "a.c"},
      {"w", T + "/w/root", T + "/w/root/sub/x.c", "sub/x.c"},
      {"w", "root", "../w/root/a.c", "a.c"},
      {"w/root/sub", "..", "x.c", "sub/x.c"},  // not written beneath it
      {"w/root/sub", "..", "../a.c", "a.c"},
      {"w/root", ".", "../root/sub/x.c", "sub/x.c"},
      // Through a link above the root, on either side.
      {"w", "root", T + "/alias/w/root/a.c", "a.c"},
      {"w", T + "/alias/w/root", "root/sub/x.c", "sub/x.c"},
      {"w/root", ".", T + "/alias/w/root/a.c", "a.c"},
      // A link inside the root stays in the part beneath, for the way
      // check to refuse.
      {"w", "root", T + "/alias/w/root/self/a.c", "self/a.c"},
      {"w", "root", "root", std::nullopt},
      {"w", "root", "../out.c", std::nullopt},
      {"w", T + "/w/root", T + "/out.c", std::nullopt},
      {"w/root", ".", "..", std::nullopt},
      {"w/root", ".", T + "/alias/w/root", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd + ": " + c.root + " " + c.path);
    InDirectory in(t / c.cwd);
    const ListedRoot placed(c.root);
    std::string room;
    const std::optional<std::string_view> below = placed.beneath(c.path, room);
    ASSERT_EQ(below.has_value(), c.below.has_value());
    if (below) {
      EXPECT_EQ(*below, *c.below);
      EXPECT_EQ(below->data()[below->size()], '\0');
    }
  }
}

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
    std::string room;
    const std::optional<std::string_view> below = placed.beneath(path, room);
    ASSERT_EQ(below, s.rel);
    const std::optional<std::string> got =
        check.linkOnTheWay(placed.root(), *below);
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
