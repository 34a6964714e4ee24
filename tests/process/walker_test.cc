/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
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

TEST(Walker, ByteOrderAndLinksNeverFollowed) {
  TempTree tmp;
  const std::string r = tmp / "root";
  makeDir(r);
  writeFile(r + "/a.c", "a");
  writeFile(r + "/B.c", "b");
  makeLink("nowhere", r + "/dangling");
  makeLink("a.c", r + "/file-link");
  makeLink("sub", r + "/link");
  makeFifo(r + "/pipe");
  makeDir(r + "/sub");
  makeDir(r + "/sub/empty");
  writeFile(r + "/sub/x.c", "x");

  EXPECT_EQ(walkLines(r), r + " d\n" +          //
                              r + "/B.c f\n" +  //
                              r + "/a.c f\n" +  //
                              r + "/dangling l\n" + r + "/file-link l\n" + r +
                              "/link l\n" +      //
                              r + "/pipe o\n" +  //
                              r + "/sub d\n" +   //
                              r + "/sub/empty d\n" + r + "/sub/x.c f\n");
}

TEST(Walker, RootForms) {
  TempTree tmp;
  makeDir(tmp / "src");
  makeDir(tmp / "src/d");
  writeFile(tmp / "src/a.c", "");
  writeFile(tmp / "src/d/b.c", "");
  writeFile(tmp / "file.c", "");
  makeLink("src", tmp / "lnk");

  const std::string srcBelow = "src/a.c f\nsrc/d d\nsrc/d/b.c f\n";
  const std::pair<std::string, std::string> cases[] = {
      {"src", "src d\n" + srcBelow},
      {"./src/", "./src/ d\n" + srcBelow},
      {"src/d/..", "src/d/.. d\n" + srcBelow},
      {".", ". d\nfile.c f\nlnk l\nsrc d\n" + srcBelow},
      {"file.c", "file.c f\n"},
      {"./file.c", "./file.c f\n"},
      {"lnk", "lnk l\n"},
      // A trailing "/" asks the system to resolve the link itself.
      {"lnk/", "lnk/ d\nlnk/a.c f\nlnk/d d\nlnk/d/b.c f\n"},
      {"missing", "missing - lstat missing: no such file or directory\n"},
      {"", " - lstat : no such file or directory\n"},
  };
  std::string want;
  for (const auto& [root, lines] : cases) {
    want += "== " + root + "\n" + lines;
  }
  std::string got = runInChild([&] {
    if (::chdir(tmp.root().c_str()) != 0) {
      return std::string("chdir failed");
    }
    std::string out;
    for (const auto& c : cases) {
      out += "== " + c.first + "\n" + walkLines(c.first);
    }
    return out;
  });
  EXPECT_EQ(got, want);
}

// A directory the caller does not want is reported and never listed, with
// or without listing ahead: one that cannot be listed reports no failure.
TEST(Walker, DirectoriesNotWantedAreNeverListed) {
  TempTree tmp;
  const std::string r = tmp / "root";
  makeDir(r);
  makeDir(r + "/keep");
  makeDir(r + "/keep/deep");
  writeFile(r + "/keep/deep/a.c", "a");
  makeDir(r + "/skip");
  writeFile(r + "/skip/b.c", "b");
  makeDir(r + "/keep/skip");
  writeFile(r + "/keep/skip/c.c", "c");
  makeFifo(r + "/skip/pipe");
  for (const std::size_t threads : {0, 2}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> asked;
    const std::string lines =
        walkLines(r, IoSettings{threads}, [&](std::string_view below) {
          asked.emplace_back(below);
          return below.find("skip") == std::string_view::npos;
        });
    EXPECT_EQ(lines, r + " d\n" + r + "/keep d\n" + r + "/keep/deep d\n" + r +
                         "/keep/deep/a.c f\n" + r + "/keep/skip d\n" + r +
                         "/skip d\n");
    // Asked by name beneath the root, never for what lies in a skipped one.
    for (const std::string& below : asked) {
      EXPECT_TRUE(below == "keep" || below == "keep/deep" ||
                  below == "keep/skip" || below == "skip")
          << below;
    }
  }
}

TEST(Walker, CallbackErrorStopsTheWalk) {
  TempTree tmp;
  for (const char* name : {"a", "b", "c"}) {
    writeFile(tmp / name, "");
  }
  ioHandler handler;
  std::vector<std::string> seen;
  auto result = handler.Walk(tmp.root(),
                             [&](const std::string& path, const FileInfo*,
                                 const Error*) -> std::optional<Error> {
                               seen.push_back(path);
                               if (path == tmp / "a") {
                                 return makeError("stop here");
                               }
                               return std::nullopt;
                             });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message, "stop here");
  EXPECT_EQ(seen, (std::vector<std::string>{tmp.root(), tmp / "a"}));
}

// The permission cases deny the owner as well as everyone else, so that
// they hold whether the handler runs as the tests' own user or, when the
// tests run as root (whom no mode stops), as the unprivileged user.
TEST(Walker, UnlistableAndUnsearchableDirectories) {
  TempTree tmp;
  const std::string r = tmp / "root";
  makeDir(r);
  writeFile(r + "/a.c", "");
  makeDir(r + "/locked");
  writeFile(r + "/locked/secret.c", "");
  makeDir(r + "/nosearch");
  writeFile(r + "/nosearch/f1.c", "");
  makeDir(r + "/nosearch/sub");
  writeFile(r + "/nosearch/sub/deeper.c", "");
  writeFile(r + "/nosearch/z.c", "");
  writeFile(r + "/zz.c", "");
  // Anyone may enter but not list "locked", and list but not enter
  // "nosearch".
  ASSERT_EQ(::chmod((r + "/locked").c_str(), 0111), 0);
  ASSERT_EQ(::chmod((r + "/nosearch").c_str(), 0444), 0);

  const std::string denied = ": permission denied\n";
  const std::string want = r + " d\n" + r + "/a.c f\n" +                     //
                           r + "/locked d open " + r + "/locked" + denied +  //
                           r + "/nosearch d\n" +                             //
                           r + "/nosearch/f1.c - lstat " + r +
                           "/nosearch/f1.c" + denied + r +
                           "/nosearch/sub - lstat " + r + "/nosearch/sub" +
                           denied + r + "/nosearch/z.c - lstat " + r +
                           "/nosearch/z.c" + denied + r + "/zz.c f\n" +
                           // The same directory as the root of a walk.
                           r + "/locked d open " + r + "/locked" + denied;
  std::string got =
      runInChild([&] { return walkLines(r) + walkLines(r + "/locked"); },
                 ChildUser::unprivileged);
  EXPECT_EQ(got, want);
}

// A chain of 3,000 directories, its paths far longer than PATH_MAX, with a
// side directory every 100 levels so that the walk must come back to
// ancestors whose descriptors it gave up, walked under a limit of 64 open
// files. Files at the bottom are read and rewritten through their long paths.
TEST(Walker, DeepTreeWithFewDescriptors) {
  constexpr int kDepth = 3000;
  TempTree tmp;
  const std::string r = tmp / "deep";
  makeDir(r);
  int fd = ::open(r.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth; ++level) {
    if (level % 100 == 0) {
      ASSERT_EQ(::mkdirat(fd, "ee", 0755), 0);
      int f = ::openat(fd, "ee/f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(f, 0);
      ::close(f);
    }
    ASSERT_EQ(::mkdirat(fd, "dd", 0755), 0);
    int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    ::close(fd);
    fd = next;
  }
  int leaf = ::openat(fd, "leaf.c", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(leaf, 0);
  ASSERT_EQ(::write(leaf, "leaf", 4), 4);
  ::close(leaf);
  ::close(fd);

  std::vector<std::string> levels;
  levels.push_back(r);
  for (int level = 1; level <= kDepth; ++level) {
    levels.push_back(levels.back() + "/dd");
  }
  const std::string leafPath = levels.back() + "/leaf.c";
  ASSERT_GT(leafPath.size(), 2U * PATH_MAX);

  std::string got = runInChild([&] {
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return std::string("setrlimit failed");
    }
    std::string want;
    for (const std::string& dir : levels) {
      want += dir + " d\n";
    }
    want += leafPath + " f\n";
    for (int level = (kDepth - 1) / 100 * 100; level >= 0; level -= 100) {
      want += levels[static_cast<std::size_t>(level)] + "/ee d\n";
      want += levels[static_cast<std::size_t>(level)] + "/ee/f f\n";
    }
    std::string lines = walkLines(r);
    if (lines != want) {
      std::size_t at =
          std::mismatch(lines.begin(), lines.end(), want.begin(), want.end())
              .first -
          lines.begin();
      return "walk differs at byte " + std::to_string(at) + ": got \"" +
             lines.substr(at > 200 ? at - 200 : 0, 400) + "\"";
    }
    ioHandler handler;
    Buffer content;
    if (auto err = handler.ReadFile(leafPath, content, ReadMode::regularOnly)) {
      return "read: " + err->message.substr(err->message.size() - 60);
    }
    if (content.view() != "leaf") {
      return "read gave \"" + std::string(content.view()) + "\"";
    }
    const std::array<std::string_view, 2> pieces{"new ", "leaf"};
    if (auto err = handler.ReplaceFileContent(leafPath, pieces)) {
      return "replace: " + err->message.substr(err->message.size() - 60);
    }
    if (auto err = handler.ReadFile(leafPath, content, ReadMode::anyFile)) {
      return "read again: " + err->message.substr(err->message.size() - 60);
    }
    return std::string(content.view());
  });
  EXPECT_EQ(got, "new leaf");
}

// Where descriptors are scarce the walk holds the root alone while it
// visits an entry, so that with two free beyond the standard streams a file
// can be opened at every depth, and with one free each open fails at once
// (the walk goes on, its directories failing too).
TEST(Walker, ScarceDescriptorsLeaveOneForTheFile) {
  TempTree tmp;
  const std::string r = tmp / "t";
  for (const char* d : {"", "/s", "/s/t", "/s/t/u"}) {
    makeDir(r + d);
  }
  for (const char* f : {"a.c", "s/b.c", "s/t/c.c", "s/t/u/d.c", "z.c"}) {
    writeFile(r + "/" + f, f);
  }
  struct Case {
    int free;  // descriptor numbers free below the limit
    std::string want;
  };
  const Case cases[] = {
      {2, r + "/a.c a.c\n" + r + "/s/b.c s/b.c\n" + r + "/s/t/c.c s/t/c.c\n" +
              r + "/s/t/u/d.c s/t/u/d.c\n" + r + "/z.c z.c\n"},
      {1, r + "/a.c open: too many open files\n" + r +
              "/s list: too many open files\n" + r +
              "/z.c open: too many open files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.free) + " free");
    if (c.free < 2 && quillmark::testing::kSanitized) {
      // The sanitizers' runtime opens files of its own, and ends the
      // process when it cannot.
      std::cout << "[ SKIPPED  ] " << c.free
                << " free: the sanitizers' runtime needs a descriptor\n";
      continue;
    }
    std::string got = runInChild([&] {
      // Descriptors the test itself inherited count against the limit: it
      // is set just past the c.free-th free number.
      rlim_t limit = 3;
      for (int freeSeen = 0; freeSeen < c.free; ++limit) {
        if (::fcntl(static_cast<int>(limit), F_GETFD) == -1) {
          ++freeSeen;
        }
      }
      rlimit rl{limit, limit};
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) {
        return std::string("setrlimit failed");
      }
      IoSettings settings;
      settings.listingThreads = 0;
      ioHandler handler(settings);
      std::string out;
      Buffer content;
      auto err = handler.Walk(r, [&](const std::string& path,
                                     const FileInfo* info, const Error* e) {
        if (e != nullptr && info != nullptr && info->isDir()) {
          out += path +
                 " list: " + e->message.substr(e->message.rfind(": ") + 2) +
                 "\n";
        } else if (info != nullptr && !info->isDir()) {
          auto failed = handler.ReadFile(path, content, ReadMode::regularOnly);
          out += path + " " +
                 (failed ? "open: " + failed->message.substr(
                                          failed->message.rfind(": ") + 2)
                         : std::string(content.view())) +
                 "\n";
        }
        return std::optional<Error>();
      });
      return err ? err->message : out;
    });
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace quillmark::process
