/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/replace_safely.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "temp_tree.h"

namespace quillmark::process {
namespace {

using testing::TempTree;

const std::array<std::string_view, 2> kNew{"/* new */", "\n\nint a;\n"};

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

FileStamp stampOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return FileStamp::of(st);
}

std::size_t entries(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(dir)) {
    ++n;
  }
  return n;
}

std::string describe(const std::optional<Error>& err) {
  return err ? err->message : "no error";
}

TEST(ReplaceSafely, TheNewFileKeepsWhatItIsAskedToOfTheOld) {
  struct Case {
    mode_t old;
    bool permissionBits;
    mode_t want;  // before the file-creation mask
  };
  const Case cases[] = {
      {0755, true, 0755},
      {0640, true, 0640},
      // The set-id and sticky bits are the owner's to keep, and this file
      // is the test's own, in its own group.
      {04755, true, 04755},
      {02755, true, 02755},
      {01755, true, 01755},
      {0755, false, 0600},
      {06755, false, 0600},
      {0640, false, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << c.old << " keep bits " << c.permissionBits);
    TempTree t;
    t.write("a.c", "int a;\n", c.old);
    const std::string path = t.path("a.c");
    // In the test's own group, whatever the directory would give it, so
    // that its owner may set the set-group-id bit.
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.old), 0);
    ReplacedFile file(path);
    KeptOfOld kept;
    kept.permissionBits = c.permissionBits;
    ASSERT_EQ(describe(replaceSafely(file, kept, writing(kNew))), "no error");
    EXPECT_EQ(t.read("a.c"), "/* new */\n\nint a;\n");
    EXPECT_EQ(modeOf(path), c.want & ~currentUmask());
  }
}

// A file the caller still holds from its read is leased as it is: a change
// after the read keeps the changed content, and nothing is left behind.
TEST(ReplaceSafely, AHeldFileIsReplacedOnlyAsItWasRead) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    TempTree t;
    t.write("a.c", "int a;\n");
    const std::string path = t.path("a.c");
    ReplacedFile file(path);
    file.held.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.held);
    file.read = stampOf(path);
    if (changed) {
      t.write("a.c", "int a;\nint saved;\n");
    }
    const std::string got =
        describe(replaceSafely(file, KeptOfOld{}, writing(kNew)));
    if (changed) {
      EXPECT_EQ(got, "failed deleting the file: " + path +
                         ": the file changed during the rewrite");
      EXPECT_EQ(t.read("a.c"), "int a;\nint saved;\n");
    } else {
      EXPECT_EQ(got, "no error");
      EXPECT_EQ(t.read("a.c"), "/* new */\n\nint a;\n");
    }
    EXPECT_EQ(entries(t.root()), 1u);
  }
}

// A link at the path: the engine, which reads through a selected link,
// replaces it by the new file; the hook, which never rewrites a link, finds
// that the entry is not the file it read.
TEST(ReplaceSafely, ALinkAtThePath) {
  for (bool throughLastLink : {true, false}) {
    SCOPED_TRACE(throughLastLink);
    TempTree t;
    t.write("target.c", "int t;\n");
    ASSERT_EQ(::symlink("target.c", t.path("link.c").c_str()), 0);
    const std::string path = t.path("link.c");
    ReplacedFile file(path);
    file.read = stampOf(path);
    file.throughLastLink = throughLastLink;
    const std::string got =
        describe(replaceSafely(file, KeptOfOld{}, writing(kNew)));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    if (throughLastLink) {
      EXPECT_EQ(got, "no error");
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(t.read("link.c"), "/* new */\n\nint a;\n");
    } else {
      EXPECT_EQ(got, "failed deleting the file: " + path +
                         ": the file changed during the rewrite");
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(t.read("target.c"), "int t;\n");
    EXPECT_EQ(entries(t.root()), 2u);
  }
}

// A path below a root that could not be held fails at the opening stage,
// with nothing touched.
TEST(ReplaceSafely, AnUnheldRootFailsTheOpeningStage) {
  TempTree t;
  t.write("a.c", "int a;\n");
  const std::string path = t.path("a.c");
  ReplacedFile file(path);
  file.beneath = "a.c";
  file.rootError = EMFILE;
  EXPECT_EQ(describe(replaceSafely(file, KeptOfOld{}, writing(kNew))),
            "failed opening file: open " + path + ": too many open files");
  EXPECT_EQ(t.read("a.c"), "int a;\n");
}

// A new file that could not get the old one's owner or group grants no one
// more than the old file did.
TEST(ReplaceSafely, GrantNoMoreWithoutTheOldOwner) {
  struct Case {
    mode_t old;
    bool ownerKept, groupKept;
    mode_t mineBefore;
    mode_t expected;
  };
  const Case cases[] = {
      {0644, true, true, 6, 0644},      // both kept: as before
      {06755, true, true, 7, 0755},     // the set-id bits go all the same
      {0664, true, false, 6, 0604},     // another group: no group bits...
      {0646, true, false, 6, 0604},     // ...and the others at most the group
      {0664, false, false, 4, 0404},    // the old owner and group now others
      {04755, false, false, 5, 0505},   // a set-uid file of someone else
      {0460, false, true, 6, 0640},     // the old owner, maybe in the group
      {01777, false, false, 7, 01707},  // the sticky bit grants nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    EXPECT_EQ(grantNoMore(c.old, c.ownerKept, c.groupKept, c.mineBefore),
              c.expected);
  }
}

}  // namespace
}  // namespace quillmark::process
