/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/prefetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "process/iohandler.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using namespace fixtures;
using testing::ChildUser;
using testing::runInChild;
using testing::TempTree;

// Many directories, so that the listing threads run ahead of the walk: the
// calls must come in exactly the order of a plain recursive walk, with no
// listing thread, with one, with two, and with what this machine chooses.
TEST(Prefetcher, WideTreeListedAheadKeepsOrder) {
  TempTree tmp;
  const std::string r = tmp / "wide";
  std::function<void(const std::string&, int)> build =
      [&](const std::string& dir, int depth) {
        makeDir(dir);
        writeFile(dir + "/f.c", "x");
        if (depth == 0) {
          return;
        }
        // Created out of byte order, as names in a real tree are.
        for (const char* name : {"z", "B", "a", "_", "Y", "b"}) {
          build(dir + "/" + name, depth - 1);
        }
      };
  build(r, 4);
  std::function<void(const std::string&, std::string&)> expect =
      [&](const std::string& dir, std::string& out) {
        out += dir + " d\n";
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
          names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
          if (std::filesystem::is_directory(dir + "/" + n)) {
            expect(dir + "/" + n, out);
          } else {
            out += dir + "/" + n + " f\n";
          }
        }
      };
  std::string want;
  expect(r, want);
  for (std::optional<std::size_t> threads :
       {std::optional<std::size_t>(0), std::optional<std::size_t>(1),
        std::optional<std::size_t>(2), std::optional<std::size_t>()}) {
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(walkLines(r, IoSettings{threads}), want)
          << "listing threads " << threads.value_or(99);
    }
  }
}

// Listing threads that cannot start leave the walk to list every directory
// itself. RLIMIT_NPROC binds no root process, hence the unprivileged child.
TEST(Prefetcher, ListingThreadsThatCannotStartLeaveTheWalkWhole) {
  TempTree tmp;
  for (const char* name : {"a/x.c", "a/b/y.c", "c/z.c"}) {
    tmp.write(name, "");
  }
  const std::string want = walkLines(tmp.root(), IoSettings{0});
  const std::string got = runInChild(
      [&]() -> std::string {
        if (std::string refused = testing::forbidThreads(); !refused.empty()) {
          return refused;
        }
        return walkLines(tmp.root(), IoSettings{4});
      },
      ChildUser::unprivileged);
  if (got.rfind("SKIP ", 0) == 0) {
    GTEST_SKIP() << got.substr(5);
  }
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quillmark::process
