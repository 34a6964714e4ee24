/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_pre_commit/locator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "temp_tree.h"

namespace quillmark::pre_commit {
namespace {

using quillmark::testing::TempTree;

// Checks the places Locator gives for many spellings of a path against the real location of a
// temporary tree, which may itself lie behind a link. The helper gets that location from realpath,
// copies the buffer allocated for it before freeing it, and gives an empty string on failure.
std::string real(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  std::string out = r != nullptr ? r : "";
  std::free(r);
  return out;
}

// Every spelling lies where the system puts it: through links, "." and
// "..", whichever of a link's directories was looked up first.
TEST(LocatorTest, SpellingsLieWhereTheSystemPutsThem) {
  TempTree t;
  t.write("d/x.c", "");
  t.write("d/sub/y.c", "");
  t.write("d/sub/e/z.c", "");
  ASSERT_EQ(::symlink("d/sub", t.path("L").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", t.path("dangling").c_str()), 0);
  const std::string r = real(t.root());
  const std::string up =
      std::filesystem::relative(t.root(), std::filesystem::current_path())
          .string();
  // Each pair is a path and its expected place, empty where the locator gives none. A ".." after a
  // link applies to the link's target: L leads to d/sub, so L/../x.c is d/x.c.
  const std::pair<std::string, std::string> cases[] = {
      {r + "/L/e/z.c", r + "/d/sub/e/z.c"},
      {r + "/L/y.c", r + "/d/sub/y.c"},
      {r + "/L/../x.c", r + "/d/x.c"},
      {r + "/L/e/../../x.c", r + "/d/x.c"},
      {r + "/d/x.c", r + "/d/x.c"},
      {r + "/d/./x.c", r + "/d/x.c"},
      {r + "/d/sub/../x.c", r + "/d/x.c"},
      {r + "//d//x.c", r + "/d/x.c"},
      {up + "/d/x.c", r + "/d/x.c"},
      {up + "/L/e/z.c", r + "/d/sub/e/z.c"},
      {r + "/d/new.c", r + "/d/new.c"},  // a name need not exist
      {r + "/dangling/a.c", ""},
      {r + "/nope/a.c", ""},
      {r + "/d/..", ""},
      {r + "/d/", ""},
  };
  // One locator serves all the rows, so an earlier lookup must not spoil a later one.
  Locator locator;
  for (const auto& [path, where] : cases) {
    SCOPED_TRACE(path);
    const std::optional<std::string> got = locator.locate(path);
    EXPECT_EQ(got.value_or(""), where);
  }
}

}  // namespace
}  // namespace quillmark::pre_commit
