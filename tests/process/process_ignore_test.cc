/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/process_ignore.h"

#include <gtest/gtest.h>

namespace quillmark::process {
namespace {

TEST(ProcessIgnore, Extension) {
  struct Case {
    std::string_view path;
    std::vector<std::string> extensions;
    bool ignored;
  };
  // clang-format off
  const Case cases[] = {
      {"src/a.c", {".c"}, false},
      {"src/A.C", {".c"}, true},  // case counts
      {"a/b.tar.gz", {".gz"}, false},
      {"a/b.tar.gz", {".tar.gz"}, true},  // only the last dot counts
      {"a/.profile", {".profile"}, false},
      {"a/file.", {"."}, false},
      {"a/Makefile", {".c", ".h"}, true},
      {"a.d/file", {".d"}, true},  // a dot in a directory name is no extension
      {"a.c", {}, true},  // nothing selected
      {"x/y.h", {".c", ".h"}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(shouldIgnoreExtension(c.path, c.extensions), c.ignored);
  }
}

TEST(ProcessIgnore, Path) {
  struct Case {
    std::string_view entry, path;
    bool ignored;
  };
  // clang-format off
  const Case cases[] = {
      {"vendor", "src/vendor/a.c", true},
      {"vendor", "src/vendor", true},
      {"vendor", "src/vendors/a.c", false},
      {"vendor", "vendor", true},
      {"a/b", "r/a/b/c.c", true},
      {"a/b", "r/a/x/b/c.c", false},
      {"a/b", "r/a/bb/c.c", false},
      {"a/b/c/d", "a/b/c", false},  // longer than the path: no window
      {"proj", "/home/u/proj/src/x.c", true},
      {"vendor/", "src/vendor/a.c", false},
      {"/home", "/home/u/a.c", true},
      {"/home", "x/home/a.c", false},
      {"", "/abs/a.c", true},
      {"", "rel/a.c", false},
      {"a.c", "src/a.c", true},
      {"src/a.c", "src/a.c", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " ~ " + std::string(c.path));
    EXPECT_EQ(shouldIgnorePath(c.path, {std::string(c.entry)}), c.ignored);
  }
  EXPECT_FALSE(shouldIgnorePath("src/vendor/a.c", {}));
  EXPECT_TRUE(shouldIgnorePath("src/vendor/a.c", {"nope", "vendor"}));
}

}  // namespace
}  // namespace quillmark::process
