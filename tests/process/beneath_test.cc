/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>

#include "fs_fixtures.h"
#include "process/paths.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using namespace fixtures;
using testing::TempTree;

// What an open gave: the file's content when it opened, else its error's
// text and number.
struct Opened {
  std::string content;
  std::string error;
  int errnum = 0;
};

Opened open(int dirfd, const std::string& path, Resolve resolve) {
  Result<UniqueFd> fd =
      openPath(dirfd, path.c_str(), O_RDONLY | O_CLOEXEC, resolve, "NAME");
  if (!fd) {
    return {"", fd.error().message, fd.error().errnum};
  }
  char buf[64];
  const ssize_t n = ::read(fd.value().get(), buf, sizeof buf);
  return {std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "", 0};
}

// One tree: a file at the end of a chain of directories whose path is far
// longer than one call takes, a link to the chain's top directory ("lnk",
// met in the first piece of a long path) and one deep in the chain ("y",
// met in the last), and a file outside the directory that paths are opened
// beneath.
class OpenPath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    forceComponentwiseOpens(GetParam());
    makeDir(tmp_ / "top");
    writeFile(tmp_ / "outside.c", "outside");
    writeFile(tmp_ / "top/near.c", "near");
    makeDir(tmp_ / "top/real");
    writeFile(tmp_ / "top/real/f.c", "real");
    makeLink("real", tmp_ / "top/lnk");
    const std::string name(200, 'd');
    const std::string dir = tmp_ / "top";
    deep_ = "real";
    while (deep_.size() < 2 * kPathMax) {
      deep_ += "/" + name;
      makeDirAt(dir + "/" + deep_);
    }
    writeFileAt(deep_ + "/leaf.c", "leaf");
    // Deep in the chain, a link to a directory that holds the same name.
    makeDirAt(dir + "/" + deep_ + "/x");
    writeFileAt(deep_ + "/x/leaf.c", "x leaf");
    linkAt("x", deep_ + "/y");
    top_.reset(::open((tmp_ / "top").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(top_);
  }
  void TearDown() override { forceComponentwiseOpens(false); }

  // The tree's paths are too long for the usual calls: made one directory
  // at a time from the one before.
  void makeDirAt(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    UniqueFd parent = parentOf(path.substr(0, slash));
    ASSERT_EQ(::mkdirat(parent.get(), path.c_str() + slash + 1, 0755), 0);
  }
  void writeFileAt(const std::string& rel, const std::string& content) {
    const std::size_t slash = rel.rfind('/');
    UniqueFd parent = parentOf(tmp_ / ("top/" + rel.substr(0, slash)));
    UniqueFd fd(::openat(parent.get(), rel.c_str() + slash + 1,
                         O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
  }
  void linkAt(const std::string& target, const std::string& rel) {
    const std::size_t slash = rel.rfind('/');
    UniqueFd parent = parentOf(tmp_ / ("top/" + rel.substr(0, slash)));
    ASSERT_EQ(
        ::symlinkat(target.c_str(), parent.get(), rel.c_str() + slash + 1), 0);
  }
  UniqueFd parentOf(const std::string& dir) {
    UniqueFd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t pos = 1;
    while (pos < dir.size()) {
      std::size_t end = dir.find('/', pos);
      if (end == std::string::npos) {
        end = dir.size();
      }
      at.reset(::openat(at.get(), dir.substr(pos, end - pos).c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      pos = end + 1;
    }
    return at;
  }

  TempTree tmp_;
  std::string deep_;  // below "top", starting with "real/"
  UniqueFd top_;
};

TEST_P(OpenPath, BeneathOpensEveryLengthAndRefusesLinksAndWayOut) {
  const std::set<int> linkMet{ELOOP, ENOTDIR};
  struct Case {
    std::string path;
    std::string content;  // empty: it must fail
    std::set<int> errnums;
  };
  const Case cases[] = {
      {"near.c", "near", {}},
      {"real/f.c", "real", {}},
      {"./real//f.c", "real", {}},
      {deep_ + "/leaf.c", "leaf", {}},
      {deep_ + "/x/leaf.c", "x leaf", {}},
      {"missing.c", "", {ENOENT}},
      {deep_ + "/missing.c", "", {ENOENT}},
      {"lnk/f.c", "", linkMet},
      {"lnk", "", linkMet},
      {deep_ + "/y/leaf.c", "", linkMet},
      {"lnk" + deep_.substr(4) + "/leaf.c", "", linkMet},
      {"../outside.c", "", {EXDEV}},
      {"real/../../outside.c", "", {EXDEV}},
      {tmp_ / "outside.c", "", {EXDEV}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size() > 80 ? "..." + c.path.substr(c.path.size() - 80)
                                    : c.path);
    const Opened got = open(top_.get(), c.path, Resolve::beneath);
    if (!c.content.empty()) {
      EXPECT_EQ(got.error, "");
      EXPECT_EQ(got.content, c.content);
      continue;
    }
    EXPECT_EQ(got.content, "");
    EXPECT_TRUE(c.errnums.count(got.errnum)) << got.error;
    EXPECT_EQ(got.error, "open NAME: " + errnoText(got.errnum));
  }
}

// Through links, a path is opened where its links lead only while every
// step stays beneath the directory: a link's target that is absolute or
// climbs out fails, one in the tree is followed, however many links on.
TEST_P(OpenPath, BeneathThroughLinksStaysInside) {
  makeLink("real/f.c", tmp_ / "top/in.c");
  makeLink("lnk/../near.c", tmp_ / "top/back.c");
  makeLink("../outside.c", tmp_ / "top/up.c");
  makeLink(tmp_ / "outside.c", tmp_ / "top/abs.c");
  makeLink("up.c", tmp_ / "top/chain.c");
  makeLink("loop.c", tmp_ / "top/loop.c");
  makeLink("../../near.c", tmp_ / "top/real/near.c");
  struct Case {
    std::string path;
    std::string content;  // empty: it fails with errnum
    int errnum;
  };
  const Case cases[] = {
      {"near.c", "near", 0},
      {"in.c", "real", 0},
      {"lnk/f.c", "real", 0},
      {"back.c", "near", 0},
      {deep_ + "/y/leaf.c", "x leaf", 0},
      {"up.c", "", EXDEV},
      {"abs.c", "", EXDEV},
      {"chain.c", "", EXDEV},
      {"real/near.c", "", EXDEV},
      {"loop.c", "", ELOOP},
      {"../outside.c", "", EXDEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size() > 80 ? "..." + c.path.substr(c.path.size() - 80)
                                    : c.path);
    const Opened got = open(top_.get(), c.path, Resolve::beneathThroughLinks);
    EXPECT_EQ(got.content, c.content) << got.error;
    EXPECT_EQ(got.errnum, c.errnum) << got.error;
  }
}

// As given, the same route follows links and opens paths of any length from
// the working directory or from a directory open.
TEST_P(OpenPath, AsGivenFollowsLinksAtEveryLength) {
  const std::pair<std::string, std::string> fromTop[] = {
      {"lnk/f.c", "real"},
      {"../outside.c", "outside"},
      {deep_ + "/y/leaf.c", "x leaf"},
      {"lnk" + deep_.substr(4) + "/leaf.c", "leaf"},
  };
  for (const auto& [path, content] : fromTop) {
    EXPECT_EQ(open(top_.get(), path, Resolve::asGiven).content, content);
  }
  EXPECT_EQ(
      open(AT_FDCWD, tmp_ / ("top/" + deep_ + "/y/leaf.c"), Resolve::asGiven)
          .content,
      "x leaf");
  const Opened missing =
      open(AT_FDCWD, tmp_ / ("top/" + deep_ + "/none.c"), Resolve::asGiven);
  EXPECT_EQ(missing.errnum, ENOENT);
  EXPECT_EQ(missing.error, "open NAME: no such file or directory");
  // A name longer than any path may be cannot be cut into pieces.
  const Opened tooLong =
      open(AT_FDCWD, tmp_ / std::string(kPathMax + 10, 'n'), Resolve::asGiven);
  EXPECT_EQ(tooLong.errnum, ENAMETOOLONG);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenPath, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Componentwise" : "Openat2";
                         });

}  // namespace
}  // namespace quillmark::process
