/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/paths.h"

#include <gtest/gtest.h>

#include <utility>

#include "fs_fixtures.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using namespace fixtures;
using testing::ChildUser;
using testing::runInChild;
using testing::TempTree;

// Each row is an input and the exact text wanted. A name and the ".." after it cancel out, so
// "a//b/./c/.." gives "a/b". A ".." with nothing left to cancel stays in a relative path but
// vanishes at the root, and an empty result becomes ".".
TEST(CleanPath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"./src/", "src"},
      {"src", "src"},
      {"a//b/./c/..", "a/b"},
      {"a/b/", "a/b"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../x", "../x"},
      {"../../x/..", "../.."},
      {"abc/./../def", "def"},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
      {"/../a/", "/a"},
      {"..a/b..", "..a/b.."},
      {".hidden/.x/...", ".hidden/.x/..."},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(cleanPath(in), want) << "input \"" << in << "\"";
  }
}

}  // namespace
}  // namespace quillmark::process
