/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/prefetcher.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "process/beneath.h"
#include "process/iohandler.h"
#include "process/unique_fd.h"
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

// A directory that a listing thread has listed is walked as that thread
// found it: a file added after the listing, before the walk comes to the
// directory, is not in it. The fixed point is the walk's call for the file
// before the directory, which waits until the listing thread has closed the
// directory it listed (the listing thread opens it to read; the walk itself
// has not opened it yet).
TEST(Prefetcher, DirectoryListedAheadIsWalkedAsListed) {
  if (!haveOpenat2()) {
    GTEST_SKIP() << "no listing threads without openat2";
  }
  TempTree tmp;
  const std::string r = tmp / "r";
  makeDir(r);
  writeFile(r + "/a.c", "");
  makeDir(r + "/d");
  writeFile(r + "/d/old.c", "");
  UniqueFd events(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  ASSERT_TRUE(events);
  ASSERT_GE(
      ::inotify_add_watch(events.get(), (r + "/d").c_str(), IN_CLOSE_NOWRITE),
      0);
  auto listed = [&] {
    pollfd p{events.get(), POLLIN, 0};
    // A bound on a wait that ends as soon as the listing is made, so that a
    // listing thread that never lists fails the test instead of hanging it.
    if (::poll(&p, 1, 10000) != 1) {
      return false;
    }
    char buf[4096];
    return ::read(events.get(), buf, sizeof buf) > 0;
  };
  ioHandler handler(IoSettings{1});
  std::string lines;
  auto err = handler.Walk(r,
                          [&](const std::string& path, const FileInfo*,
                              const Error*) -> std::optional<Error> {
                            lines += path + "\n";
                            if (path == r + "/a.c") {
                              if (!listed()) {
                                lines += "never listed ahead\n";
                              }
                              writeFile(r + "/d/new.c", "");
                            }
                            return std::nullopt;
                          });
  EXPECT_FALSE(err);
  EXPECT_EQ(lines, r + "\n" + r + "/a.c\n" + r + "/d\n" + r + "/d/old.c\n");
  // Without listing threads the walk lists it when it comes to it.
  EXPECT_EQ(walkLines(r, IoSettings{0}), r + " d\n" + r + "/a.c f\n" + r +
                                             "/d d\n" + r + "/d/new.c f\n" + r +
                                             "/d/old.c f\n");
}

}  // namespace
}  // namespace quillmark::process
