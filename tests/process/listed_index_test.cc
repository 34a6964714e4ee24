/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/listed_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quillmark::process {
namespace {

// Names that sort on either side of '/' and of each other's directories:
// "a-b" and "a.b" before "a/...", "a0" right after, "a" both a file of the
// list in some lists and a directory in others.
const std::vector<std::string> kPaths = {
    "a-b",     "a.b",       "a/b",    "a/b-c/d",  "a/b.c", "a/b/c",
    "a/b/c/d", "a/b0",      "a/c",    "a0",       "ab/c",  "b",
    "b/\xff",  "b/x/y/z/w", "b/x/y0", "c d/e\nf", "z"};

// Every lookup is checked against a plain set, in several orders: as a
// walk goes, and with the cursor made to climb and jump.
TEST(ListedIndex, LooksUpAsAPlainSetWouldInAnyOrder) {
  ListedIndex index;
  std::vector<std::string> sorted = kPaths;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& p : sorted) {
    index.add(p);
  }
  ASSERT_TRUE(index.ordered());
  const std::set<std::string> set(sorted.begin(), sorted.end());

  // Every path, every directory on the way to one, and names beside them.
  std::vector<std::string> asked;
  for (const std::string& p : sorted) {
    asked.push_back(p);
    asked.push_back(p + "x");
    asked.push_back(p + "/x");
    for (std::size_t at = p.find('/'); at != std::string::npos;
         at = p.find('/', at + 1)) {
      asked.push_back(p.substr(0, at));
    }
  }
  std::mt19937 random(7);
  for (int order = 0; order < 20; ++order) {
    SCOPED_TRACE(order);
    if (order == 1) {
      std::reverse(asked.begin(), asked.end());
    } else if (order > 1) {
      std::shuffle(asked.begin(), asked.end(), random);
    }
    ListedIndex::Cursor cursor;
    for (const std::string& path : asked) {
      SCOPED_TRACE(path);
      const std::size_t at = index.find(path, cursor);
      if (set.count(path) != 0) {
        ASSERT_NE(at, ListedIndex::npos);
        EXPECT_EQ(index[at], path);
      } else {
        EXPECT_EQ(at, ListedIndex::npos);
      }
      const bool below = std::any_of(
          sorted.begin(), sorted.end(),
          [&](const std::string& p) { return p.starts_with(path + "/"); });
      EXPECT_EQ(index.holdsBelow(path, cursor), below);
    }
  }
}

// A list that is not as git gives it finds nothing, so that the walk
// leaves every path to its own look.
TEST(ListedIndex, AListNotInOrderFindsNothing) {
  const std::vector<std::vector<std::string>> lists = {
      {"b", "a"}, {"a", "a"}, {"./a"},    {"a//b"},
      {"/a"},     {"a/"},     {"a/../b"}, {""}};
  for (const std::vector<std::string>& list : lists) {
    SCOPED_TRACE(list[0]);
    ListedIndex index;
    for (const std::string& p : list) {
      index.add(p);
    }
    EXPECT_FALSE(index.ordered());
    ListedIndex::Cursor cursor;
    for (const std::string& p : list) {
      EXPECT_EQ(index.find(p, cursor), ListedIndex::npos);
    }
    EXPECT_FALSE(index.holdsBelow("a", cursor));
  }
}

}  // namespace
}  // namespace quillmark::process
