/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/iohandler.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "other_writer.h"
#include "process/atomic_file.h"
#include "process/file_reader.h"
#include "process/paths.h"
#include "process/run.h"
#include "process/read_lease.h"
#include "process/unique_fd.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using testing::ChildUser;
using testing::runInChild;
using testing::TempTree;

// The mode is set by chmod after writing, because the umask reduces the mode of a new file and an
// existing file keeps its old one. That allows modes such as 0000, which would stop an
// unprivileged owner from opening the file again. A failed assertion ends this helper but not the
// test that called it.
void writeFile(const std::string& path, std::string_view content,
               mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream buffers, so a full disk may show only at the close; the state is checked after it.
  out.close();
  ASSERT_TRUE(out) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A file that cannot be opened reads as an empty string, so a test that expects empty content must
// also check that the file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one level only: the parent must exist, and a name already taken fails the assertion.
void makeDir(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // not reduced by umask
}

// The target is kept as text, so it may dangle. A relative target counts from the directory of the
// link: "a.c" stored in root/file-link means root/a.c.
void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// A fifo stands for the entries that are neither file, directory nor link, and for a file whose
// opening can wait for another process.
void makeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// The sorted names in a directory without "." and "..", hidden ones included, so a temporary file
// left by a rewrite shows up. A directory that cannot be opened gives an empty list.
std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* d = ::readdir(dir)) {
      std::string name = d->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

char typeLetter(EntryType type) {
  switch (type) {
    case EntryType::regular:
      return 'f';
    case EntryType::directory:
      return 'd';
    case EntryType::symlink:
      return 'l';
    case EntryType::other:
      return 'o';
  }
  // Reached only for a value outside the enumerators handled above.
  return '?';
}

// One line per call: the path, the type letter ("-" without information)
// and the error text if any.
std::string walkLines(const std::string& root,
                      const IoSettings& settings = {}) {
  // Turns a whole walk into one string, so that a test compares order, types and errors at once.
  // An error of the walk itself, as opposed to one of an entry, becomes a last line that starts
  // with "walk error: ".
  ioHandler handler(settings);
  std::string lines;
  auto result = handler.Walk(root,
                             [&](const std::string& path, const FileInfo* info,
                                 const Error* err) -> std::optional<Error> {
                               lines += path;
                               lines += ' ';
                               lines += info ? typeLetter(info->type) : '-';
                               if (err) {
                                 // Information and an error can come together: a directory that
                                 // was examined but could not be listed gives "d" followed by the
                                 // error of the open.
                                 lines += ' ' + err->message;
                               }
                               lines += '\n';
                               return std::nullopt;
                             });
  if (result) {
    lines += "walk error: " + result->message + "\n";
  }
  return lines;
}

TEST(CleanPath, Table) {
  // The cleaning works on the text alone, with no look at the disk. In "a//b/./c/.." the empty and
  // "." parts drop out and ".." takes away "c", which leaves "a/b". In "a/../.." the first ".."
  // cancels "a" and the second has nothing left to cancel, so it stays. At the root ".." is
  // dropped, and names such as "..a" or "..." are ordinary.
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

// Names are ordered by byte value, so "B.c" (0x42) comes before "a.c" (0x61), and the content of a
// directory follows its own line at once. "link" points to "sub" but gives a single "l" line;
// following it would list the files of "sub" twice.
TEST(IoHandlerWalk, ByteOrderAndLinksNeverFollowed) {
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

// Many directories, so that the listing threads run ahead of the walk: the
// calls must come in exactly the order of a plain recursive walk, with no
// listing thread, with one, with two, and with what this machine chooses.
TEST(IoHandlerWalk, WideTreeListedAheadKeepsOrder) {
  TempTree tmp;
  const std::string r = tmp / "wide";
  // Makes a directory with one file and, above depth 0, six subdirectories. Called with depth 4 it
  // gives 1 + 6 + 36 + 216 + 1296 = 1555 directories and as many files, so 3110 lines are expected
  // from a walk.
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
  // Builds the expected lines with the standard library, independent of the handler under test.
  // Files and directories are sorted together: "f.c" falls between "b" and "z", so the walk has to
  // finish the subtree of "b" before it reports the file.
  std::function<void(const std::string&, std::string&)> expect =
      [&](const std::string& dir, std::string& out) {
        out += dir + " d\n";
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
          names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
          // This test follows links, which is harmless here because the tree holds none.
          if (std::filesystem::is_directory(dir + "/" + n)) {
            expect(dir + "/" + n, out);
          } else {
            out += dir + "/" + n + " f\n";
          }
        }
      };
  std::string want;
  expect(r, want);
  // The empty optional leaves the choice of thread count to the handler; a failure prints it as
  // 99.
  for (std::optional<std::size_t> threads :
       {std::optional<std::size_t>(0), std::optional<std::size_t>(1),
        std::optional<std::size_t>(2), std::optional<std::size_t>()}) {
    // The timing of the listing threads differs from run to run, so each setting is walked three
    // times.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(walkLines(r, IoSettings{threads}), want)
          << "listing threads " << threads.value_or(99);
    }
  }
}

// Listing threads that cannot start leave the walk to list every directory
// itself. RLIMIT_NPROC binds no root process, hence the unprivileged child.
TEST(IoHandlerWalk, ListingThreadsThatCannotStartLeaveTheWalkWhole) {
  TempTree tmp;
  for (const char* name : {"a/x.c", "a/b/y.c", "c/z.c"}) {
    tmp.write(name, "");
  }
  // The walk with no listing threads is the reference, taken in this process before the child
  // forbids threads.
  const std::string want = walkLines(tmp.root(), IoSettings{0});
  const std::string got = runInChild(
      [&]() -> std::string {
        // A non-empty text means that the child could not be put in the state the test needs, and
        // it is passed back in place of the walk's lines.
        if (std::string refused = testing::forbidThreads(); !refused.empty()) {
          return refused;
        }
        return walkLines(tmp.root(), IoSettings{4});
      },
      ChildUser::unprivileged);
  // The first five characters are the marker "SKIP " and the rest is the reason. Any other text
  // from the child goes on to the comparison and fails there.
  if (got.rfind("SKIP ", 0) == 0) {
    GTEST_SKIP() << got.substr(5);
  }
  EXPECT_EQ(got, want);
}

// The root is reported exactly as it was given, while the paths below it are built from its
// cleaned form: "./src/" is followed by "src/a.c", and the entries under "." have no "./" in
// front. A root that cannot be examined is one call with an error and no information, and the walk
// itself still ends without an error.
TEST(IoHandlerWalk, RootForms) {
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
    // The heading before each case shows in a failure which root the differing lines belong to.
    want += "== " + root + "\n" + lines;
  }
  std::string got = runInChild([&] {
    // The working directory belongs to the whole process, so it is changed in a child to leave the
    // other tests alone.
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

// An error returned by the callback becomes the result of Walk with its message unchanged, and no
// further entry is reported: "b" and "c" are missing from the list.
TEST(IoHandlerWalk, CallbackErrorStopsTheWalk) {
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
  // Fatal, because the next line reads through the optional.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message, "stop here");
  EXPECT_EQ(seen, (std::vector<std::string>{tmp.root(), tmp / "a"}));
}

// The permission cases deny the owner as well as everyone else, so that
// they hold whether the handler runs as the tests' own user or, when the
// tests run as root (whom no mode stops), as the unprivileged user.
TEST(IoHandlerWalk, UnlistableAndUnsearchableDirectories) {
  // With mode 0111 "locked" can be examined but not listed, so it gives one line with both "d" and
  // an error. With 0444 the names in "nosearch" can be read but not examined, so each gives "-"
  // and an lstat error, and "sub" is not entered. Neither stops the walk, which goes on to "zz.c".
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
  // The second walk starts at the unlistable directory itself, and its one line must match the
  // line that the same directory gave below a root.
  std::string got =
      runInChild([&] { return walkLines(r) + walkLines(r + "/locked"); },
                 ChildUser::unprivileged);
  EXPECT_EQ(got, want);
}

// A chain of 3,000 directories, its paths far longer than PATH_MAX, with a
// side directory every 100 levels so that the walk must come back to
// ancestors whose descriptors it gave up, walked under a limit of 64 open
// files. Files at the bottom are read and rewritten through their long paths.
TEST(IoHandlerWalk, DeepTreeWithFewDescriptors) {
  constexpr int kDepth = 3000;
  TempTree tmp;
  const std::string r = tmp / "deep";
  makeDir(r);
  // The tree is built relative to an open descriptor, because a path longer than PATH_MAX cannot
  // be passed to the system in one call.
  int fd = ::open(r.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth; ++level) {
    // True for levels 0, 100 and so on up to 2900, which makes 30 side directories with one file
    // each.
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
    // The parent was closed just before, so building the chain holds one directory open at a time.
    fd = next;
  }
  int leaf = ::openat(fd, "leaf.c", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(leaf, 0);
  ASSERT_EQ(::write(leaf, "leaf", 4), 4);
  ::close(leaf);
  ::close(fd);

  // Entry n is the root followed by n times "/dd", so there are 3001 entries and the last one is
  // the bottom of the chain.
  std::vector<std::string> levels;
  levels.push_back(r);
  for (int level = 1; level <= kDepth; ++level) {
    levels.push_back(levels.back() + "/dd");
  }
  const std::string leafPath = levels.back() + "/leaf.c";
  // Each level adds three bytes, so 3000 levels give over 9000, against 8192 for twice the usual
  // PATH_MAX of 4096. Without this length the test would not reach the handling of long paths.
  ASSERT_GT(leafPath.size(), 2U * PATH_MAX);

  std::string got = runInChild([&] {
    // Both the soft and the hard limit are lowered, in the child alone. 64 descriptors are far
    // fewer than the 3000 levels, so the walk cannot keep the whole chain open.
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return std::string("setrlimit failed");
    }
    std::string want;
    for (const std::string& dir : levels) {
      want += dir + " d\n";
    }
    want += leafPath + " f\n";
    // "dd" sorts before "ee", so the walk goes down to the leaf first and meets the side
    // directories on its way back, deepest first. The start is 2999 / 100 * 100 = 2900 in whole
    // numbers.
    for (int level = (kDepth - 1) / 100 * 100; level >= 0; level -= 100) {
      want += levels[static_cast<std::size_t>(level)] + "/ee d\n";
      want += levels[static_cast<std::size_t>(level)] + "/ee/f f\n";
    }
    std::string lines = walkLines(r);
    if (lines != want) {
      // The full text runs to some 13 MB, so only the first difference is reported, with up to 200
      // bytes before it and 400 in all. This form of mismatch takes both ends and stops at the
      // shorter text.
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
      // The message carries the long path, so only its last 60 bytes are kept, where the reason
      // stands.
      return "read: " + err->message.substr(err->message.size() - 60);
    }
    if (content.view() != "leaf") {
      return "read gave \"" + std::string(content.view()) + "\"";
    }
    const std::array<std::string_view, 2> pieces{"new ", "leaf"};
    if (auto err = handler.ReplaceFileContent(leafPath, pieces)) {
      return "replace: " + err->message.substr(err->message.size() - 60);
    }
    // Reads back in the other mode, so that both modes are tried on the long path.
    if (auto err = handler.ReadFile(leafPath, content, ReadMode::anyFile)) {
      return "read again: " + err->message.substr(err->message.size() - 60);
    }
    return std::string(content.view());
  });
  EXPECT_EQ(got, "new leaf");
}

// A root whose text names another directory than the one it resolves to
// (a link, then ".."): its files are read and rewritten in the directory the
// walk opened, under the paths the walk built from the text.
TEST(IoHandlerWalk, LinkThenDotDotRootStaysInTheDirectoryOpened) {
  TempTree tmp;
  makeDir(tmp / "a");
  makeDir(tmp / "a/b");
  makeDir(tmp / "a/x");
  makeDir(tmp / "x");
  // The system resolves "lnk/.." to "a", the parent of the link's target, so "lnk/../x" is a/x.
  // Cleaning the text instead gives "x", which is another directory that also exists. Both hold an
  // f.c with different content, so a read or a write in the wrong one shows.
  makeLink("a/b", tmp / "lnk");
  writeFile(tmp / "a/x/f.c", "in a/x");
  writeFile(tmp / "x/f.c", "in x");
  std::string got = runInChild([&] {
    if (::chdir(tmp.root().c_str()) != 0) {
      return std::string("chdir failed");
    }
    ioHandler handler;
    std::string out;
    auto err = handler.Walk(
        "lnk/../x",
        [&](const std::string& path, const FileInfo* info,
            const Error*) -> std::optional<Error> {
          out += path + "\n";
          if (info != nullptr && info->type == EntryType::regular) {
            // The path alone would name x/f.c in the working directory. The open comes from inside
            // the walk and passes the identity that the walk reported.
            auto file = handler.OpenFile(path, ReadMode::regularOnly, info->id);
            char buf[16];
            // A failed open counts as zero bytes read here, and its message is printed just below
            // instead.
            auto n = file ? file.value()->read(buf, sizeof buf)
                          : Result<std::size_t>(0);
            out += file ? std::string(buf, n.ok() ? n.value() : 0)
                        : file.error().message;
            out += "\n";
            const std::array<std::string_view, 1> pieces{"new"};
            if (auto failed = handler.ReplaceFileContent(path, pieces)) {
              out += failed->message + "\n";
            }
          }
          return std::nullopt;
        });
    return out + (err ? err->message : "");
  });
  // The root line keeps the text as given and the file line has the cleaned path, yet the content
  // read is that of a/x/f.c.
  EXPECT_EQ(got, "lnk/../x\nx/f.c\nin a/x\n");
  EXPECT_EQ(readFile(tmp / "a/x/f.c"), "new");
  // The file that the cleaned path names from the working directory must be untouched.
  EXPECT_EQ(readFile(tmp / "x/f.c"), "in x");
}

// A selected file of 2 GiB or more opens beneath the root like any other
// (the kernel refuses it to an open that does not ask for large files).
TEST(IoHandlerWalk, SelectedFileBeyondTwoGiBOpens) {
  TempTree tmp;
  const std::string big = tmp / "big.c";
  writeFile(big, "");
  // 3 << 30 is 3,221,225,472 bytes, above the 2 GiB bound. The file has no data blocks, so it
  // takes next to no disk space, and the test does not read its content.
  ASSERT_EQ(::truncate(big.c_str(), 3LL << 30), 0);  // sparse
  ioHandler handler;
  std::string got;
  auto err = handler.Walk(
      tmp.root(),
      [&](const std::string& path, const FileInfo* info,
          const Error*) -> std::optional<Error> {
        if (info != nullptr && info->type == EntryType::regular) {
          auto file = handler.OpenFile(path, ReadMode::regularOnly, info->id);
          // If the walk reports no regular file, the text stays empty and the comparison at the
          // end fails.
          got = file ? std::to_string(file.value()->sizeAtOpen())
                     : file.error().message;
        }
        return std::nullopt;
      });
  EXPECT_FALSE(err);
  EXPECT_EQ(got, std::to_string(3LL << 30));
}

// One buffer serves reads of 300,000, 7 and 0 bytes in turn, so bytes left from a longer read
// would show in the next one. It starts with junk for the same reason.
TEST(IoHandlerReadFile, ReadsWholeFileIntoReusedBuffer) {
  TempTree tmp;
  std::string big;
  for (int i = 0; i < 300000; ++i) {
    // 7 has no factor in common with 256, so the sequence goes through all byte values, and a read
    // that stops at NUL or changes line ends is caught.
    big.push_back(static_cast<char>(i * 7 % 256));  // NUL bytes included
  }
  writeFile(tmp / "big", big);
  writeFile(tmp / "empty", "");
  writeFile(tmp / "small", "small\r\n");

  ioHandler handler;
  Buffer content;
  content.resize(10);
  std::memcpy(content.data(), "old junk!!", 10);
  for (ReadMode mode : {ReadMode::anyFile, ReadMode::regularOnly}) {
    ASSERT_FALSE(handler.ReadFile(tmp / "big", content, mode));
    // Compared inside EXPECT_TRUE so that a failure does not print 300,000 binary bytes.
    EXPECT_TRUE(content.view() == big);
    ASSERT_FALSE(handler.ReadFile(tmp / "small", content, mode));
    EXPECT_EQ(content.view(), "small\r\n");
    ASSERT_FALSE(handler.ReadFile(tmp / "empty", content, mode));
    EXPECT_EQ(content.size(), 0U);
  }
}

// A failed open is reported with "open" and a file that opens but is refused afterwards with
// "read". Links are followed, and the message keeps the path that was asked for. The reads run
// unprivileged because mode 0000 does not stop root.
TEST(IoHandlerReadFile, Failures) {
  TempTree tmp;
  makeDir(tmp / "dir");
  makeLink("dir", tmp / "dirlink");
  // No process opens this fifo for writing, so a plain blocking open for reading would hang the
  // test.
  makeFifo(tmp / "fifo");
  makeLink("fifo", tmp / "fifolink");
  writeFile(tmp / "secret", "x", 0000);  // not even for its owner

  struct Case {
    std::string path;
    ReadMode mode;
    std::string want;
  };
  const std::string notRegular = ": not a regular file";
  const Case cases[] = {
      {tmp / "missing", ReadMode::anyFile,
       "open " + tmp / "missing" + ": no such file or directory"},
      {tmp / "missing", ReadMode::regularOnly,
       "open " + tmp / "missing" + ": no such file or directory"},
      {tmp / "secret", ReadMode::anyFile,
       "open " + tmp / "secret" + ": permission denied"},
      {tmp / "dir", ReadMode::anyFile,
       "read " + tmp / "dir" + ": is a directory"},
      {tmp / "dirlink", ReadMode::regularOnly,
       "read " + tmp / "dirlink" + ": is a directory"},
      // None of these may wait for a writer or read without end.
      {tmp / "fifo", ReadMode::regularOnly,
       "read " + tmp / "fifo" + notRegular},
      {tmp / "fifolink", ReadMode::regularOnly,
       "read " + tmp / "fifolink" + notRegular},
      {"/dev/zero", ReadMode::regularOnly, "read /dev/zero" + notRegular},
  };
  std::string want;
  for (const Case& c : cases) {
    want += c.want + "\n";
  }
  std::string got = runInChild(
      [&] {
        ioHandler handler;
        Buffer content;
        std::string out;
        for (const Case& c : cases) {
          auto err = handler.ReadFile(c.path, content, c.mode);
          out += (err ? err->message : "no error for " + c.path) + "\n";
        }
        return out;
      },
      ChildUser::unprivileged);
  EXPECT_EQ(got, want);
}

// The data comes to 288,890 bytes, well over the usual 64 KiB of a pipe, and its length cannot be
// known in advance. The read therefore has to go on until the writer closes its end.
TEST(IoHandlerReadFile, AnyFileReadsPipeToItsEnd) {
  TempTree tmp;
  const std::string fifo = tmp / "fifo";
  makeFifo(fifo);
  std::string data;
  for (int i = 0; i < 50000; ++i) {
    data += std::to_string(i) + ",";
  }
  std::string got = runInChild([&] {
    // A thread of its own is needed: opening a fifo for writing waits until a reader opens it, and
    // a full pipe holds up the write until the reader takes something out.
    std::thread writer([&] {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      for (std::size_t done = 0; fd >= 0 && done < data.size();) {
        // Small pieces make short reads likely, so a reader that takes a short read for the end
        // would lose data.
        std::size_t chunk = std::min<std::size_t>(3000, data.size() - done);
        ssize_t n = ::write(fd, data.data() + done, chunk);
        if (n <= 0) {
          break;
        }
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    ioHandler handler;
    Buffer content;
    auto err = handler.ReadFile(fifo, content, ReadMode::anyFile);
    // Joined before the result is built, since the thread uses locals of this function and a
    // joinable thread must not be destroyed.
    writer.join();
    return err ? err->message : std::string(content.view());
  });
  EXPECT_TRUE(got == data) << got.substr(0, 200);
}

// The mask can be read only by setting it, so it is zero for a moment and then put back. It
// belongs to the process: no other thread should create files during the call.
mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(IoHandlerReplaceFileContent, WritesPiecesIntoFreshRegularFile) {
  TempTree tmp;
  writeFile(tmp / "a.c", "old content that is longer than the new", 0755);
  writeFile(tmp / "target.c", "target");
  makeLink("target.c", tmp / "link.c");
  const std::string big(100000, 'x');
  // The empty piece adds nothing but must not end the writing; the large one follows two short
  // ones.
  const std::array<std::string_view, 4> pieces{"head\n", "", "body\n", big};
  // The expected mode is 0600 less the umask. With a umask of 022 it stays 0600, since that mask
  // clears no bit of the owner.
  const mode_t wantMode = 0600 & ~currentUmask();

  ioHandler handler;
  ASSERT_FALSE(handler.ReplaceFileContent(tmp / "a.c", pieces));
  ASSERT_FALSE(handler.ReplaceFileContent(tmp / "link.c", pieces));
  for (const char* name : {"a.c", "link.c"}) {
    struct stat st;
    // lstat looks at the name itself; stat would follow a link that was left in place and hide the
    // failure.
    ASSERT_EQ(::lstat((tmp / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, wantMode) << name;
    EXPECT_TRUE(readFile(tmp / name) == "head\nbody\n" + big) << name;
  }
  EXPECT_EQ(readFile(tmp / "target.c"), "target");
  // The exact list shows that no temporary file stays behind.
  EXPECT_EQ(listDir(tmp.root()),
            (std::vector<std::string>{"a.c", "link.c", "target.c"}));

  // A bare name is rewritten in the working directory; nothing at all is
  // an empty file.
  std::string got = runInChild([&] {
    if (::chdir(tmp.root().c_str()) != 0) {
      return std::string("chdir failed");
    }
    // A bare name has no directory part, so the new file has to be made in the working directory.
    // The empty result below could also mean a missing file; the listing after it rules that out.
    auto err = handler.ReplaceFileContent("a.c", {});
    return err ? err->message : readFile("a.c");
  });
  EXPECT_EQ(got, "");
  EXPECT_EQ(listDir(tmp.root()),
            (std::vector<std::string>{"a.c", "link.c", "target.c"}));
}

// A large file is rewritten by copying its tail from an open reader through
// a small buffer; a tail that cannot be read fails the writing stage and
// keeps the old file, with no temporary file left.
TEST(IoHandlerReplaceFileContent, CopiesTheTailFromAReader) {
  TempTree tmp;
  std::string tail;
  for (int i = 0; tail.size() < 100000; ++i) {
    tail += "line " + std::to_string(i) + "\n";
  }
  writeFile(tmp / "a.c", "/* old */\n" + tail, 0755);
  ioHandler handler;
  // This reader stays open on the old content while the name is given the new file, so source and
  // target are one path.
  auto reader = handler.OpenFile(tmp / "a.c", ReadMode::regularOnly, {});
  ASSERT_TRUE(reader) << reader.error().message;
  char skip[10];
  ASSERT_EQ(reader.value()->read(skip, sizeof skip).value(), sizeof skip);
  Buffer chunk;
  // The buffer is reserved much smaller than the tail, so the copy has to loop.
  chunk.reserve(4096);
  const std::array<std::string_view, 2> head{"/* new */", "\n\n"};
  ASSERT_FALSE(handler.ReplaceFileContentFrom(tmp / "a.c", head,
                                              *reader.value(), chunk));
  EXPECT_TRUE(readFile(tmp / "a.c") == "/* new */\n\n" + tail);
  struct stat st;
  ASSERT_EQ(::lstat((tmp / "a.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600 & ~currentUmask());

  // The first read fills the buffer and the second fails, so the error comes when part of the new
  // content has already been passed on.
  struct Failing final : FileReader {
    Result<std::size_t> read(char* dst, std::size_t n) override {
      if (given++ > 0) {
        return makeError("read a.c: input/output error");
      }
      std::fill_n(dst, n, 'x');
      return n;
    }
    std::uint64_t sizeAtOpen() const override { return 0; }
    int given = 0;
  } failing;
  auto err = handler.ReplaceFileContentFrom(tmp / "a.c", head, failing, chunk);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message,
            "failed writing to file: read a.c: input/output error");
  // The old content at this point is the result of the first rewrite above.
  EXPECT_TRUE(readFile(tmp / "a.c") == "/* new */\n\n" + tail);
  EXPECT_EQ(listDir(tmp.root()), std::vector<std::string>{"a.c"});
}

// Whether the file system gives read leases on `path`'s file.
bool leasesWork(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The system gives a read lease only on a descriptor opened for reading and while nobody has the
  // file open for writing, so this has to be asked before a writer opens the path.
  return fd && ::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0;
}

// Another writer of a file being rewritten keeps what it wrote, whenever it
// comes: with the file open for writing from before the rewrite, opening it
// while the new content is written, or putting another file at its name
// between the last check and the rename.
TEST(IoHandlerReplaceFileContent, AnotherWritersContentIsNeverLost) {
  // There are three cases on one path: a writer that was there before the rewrite, one that comes
  // while the new content is copied, and a file moved to the name just before the rename. In each
  // the rewrite must fail and the other content must survive.
  TempTree tmp;
  const std::string path = tmp / "a.c";
  const std::string old = "int old;\n";
  const std::string late = "int late;\n";
  const std::array<std::string_view, 2> head{"/* new */", "\n\n"};
  const std::string changed = "failed deleting the file: " + path +
                              ": the file changed during the rewrite";
  ioHandler handler;
  auto readIt = [&] {
    Buffer content;
    ASSERT_FALSE(handler.ReadFile(path, content, ReadMode::regularOnly));
  };
  writeFile(path, old);
  if (!leasesWork(path)) {
    GTEST_SKIP() << "the file system of " << tmp.root()
                 << " gives no file leases";
  }

  {
    readIt();
    // The writer stays open across the rewrite and writes only afterwards. Had the rewrite
    // replaced the name, these bytes would go into a file that no longer has one, and be lost.
    UniqueFd writer(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    auto err = handler.ReplaceFileContent(path, head);
    EXPECT_EQ(err ? err->message : "",
              "failed deleting the file: " + path +
                  ": another process has the file open for writing");
    ASSERT_EQ(::write(writer.get(), late.data(), late.size()),
              static_cast<ssize_t>(late.size()));
  }
  EXPECT_EQ(readFile(path), old + late);

  writeFile(path, old);
  readIt();
  // Empty until the first read of the tail starts the writer, so the second case is sure to begin
  // in the middle of the copy.
  std::optional<testing::OtherWriter> writer;
  // A long tail: the copy stops once the writer waits, not at its end.
  struct Tail final : FileReader {
    std::function<void()> first;
    int reads = 0;
    Result<std::size_t> read(char* dst, std::size_t n) override {
      if (first) {
        // The hook is emptied before it is called, so it runs once, on the first read.
        std::exchange(first, nullptr)();
      }
      // The tail ends after 1000 reads, so a copy that fails to notice the writer still finishes
      // and the test fails instead of hanging.
      if (++reads > 1000) {
        return std::size_t{0};
      }
      std::fill_n(dst, n, 'x');
      return n;
    }
    std::uint64_t sizeAtOpen() const override { return 0; }
  } tail;
  tail.first = [&] {
    writer.emplace(path, [&] { std::ofstream(path, std::ios::app) << late; });
  };
  Buffer chunk;
  chunk.reserve(4096);
  // The new content goes to a separate file while the writer waits for the old one. The rewrite
  // has to give up and let it through.
  auto err = handler.ReplaceFileContentFrom(path, head, tail, chunk);
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->heldUp());
  // The append must be complete before the file is read below.
  writer->join();
  EXPECT_EQ(err ? err->message : "", changed);
  // At most two reads: the one that starts the writer and one more before the copy notices it.
  EXPECT_LT(tail.reads, 3);
  EXPECT_EQ(readFile(path), old + late);

  // The last check finds the file unchanged; another one takes its name
  // before the rename, and is put back.
  writeFile(path, old);
  writeFile(tmp / "newer", late);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The stamp is that of the old file, taken before the swap; the checks compare against it.
  const FileStamp read = FileStamp::of(st);
  Result<AtomicFile> file = AtomicFile::create(AT_FDCWD, path, "", 0600);
  ASSERT_TRUE(file);
  ASSERT_FALSE(file.value().write(head));
  AtomicFile::Checks checks =
      replacingOnly(AT_FDCWD, path, read, nullptr, path, true);
  // Wraps the original check: it runs first and sees the unchanged file, then the other file is
  // moved over the name, in the gap before the rename. The original is captured as a copy, because
  // by reference the new function would call itself.
  checks.before = [&, before = checks.before] {
    auto err = before();
    EXPECT_EQ(::rename((tmp / "newer").c_str(), path.c_str()), 0);
    return err;
  };
  err = file.value().commit(checks);
  // The message has no "failed deleting the file" in front, since commit is called here directly
  // and not through the handler.
  EXPECT_EQ(err ? err->message : "",
            path + ": the file changed during the rewrite");
  EXPECT_EQ(readFile(path), late);
  // "newer" is gone because it was moved to a.c, and the temporary file is removed as well.
  EXPECT_EQ(listDir(tmp.root()), std::vector<std::string>{"a.c"});
}

TEST(IoHandlerReplaceFileContent, FailuresKeepOldFileAndLeaveNoTemporary) {
  TempTree tmp;
  const std::array<std::string_view, 1> pieces{
      std::string_view("a new content of more than ten bytes")};
  ioHandler handler;
  // The temporary name has a part that is not known beforehand, so the message is compared at its
  // start and its end. The directory must then hold nothing but a.c.
  auto check = [&](const std::string& dir, const std::string& got,
                   const std::string& prefix, const std::string& suffix) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(got.rfind(prefix, 0), 0U) << got;
    EXPECT_TRUE(
        got.size() >= suffix.size() &&
        got.compare(got.size() - suffix.size(), suffix.size(), suffix) == 0)
        << got;
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"a.c"});
  };
  auto describe = [](const std::optional<Error>& err) {
    return err ? err->message : std::string("no error");
  };

  // The directory refuses a new entry, to its owner too.
  const std::string ro = tmp / "ro";
  makeDir(ro);
  // The file itself is writable by all, so what fails is making the new entry in the directory,
  // not access to the old file.
  writeFile(ro + "/a.c", "old", 0666);
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  // Run unprivileged because directory modes do not hold back root.
  std::string got = runInChild(
      [&] { return describe(handler.ReplaceFileContent(ro + "/a.c", pieces)); },
      ChildUser::unprivileged);
  check(ro, got, "failed opening file: open " + ro + "/.a.c.quillmark-",
        ": permission denied");
  EXPECT_EQ(readFile(ro + "/a.c"), "old");

  // Writing fails part way.
  const std::string small = tmp / "small";
  makeDir(small);
  writeFile(small + "/a.c", "old");
  got = runInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The content has 36 bytes and the limit is 10, so the write fails part way. Going over the
    // limit also raises SIGXFSZ, which ends the process by default; with the signal ignored the
    // write returns the error instead.
    rlimit limit{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return describe(handler.ReplaceFileContent(small + "/a.c", pieces));
  });
  check(small, got,
        "failed writing to file: write " + small + "/.a.c.quillmark-",
        ": file too large");
  EXPECT_EQ(readFile(small + "/a.c"), "old");

  // The new file cannot be put in place: a directory holds the name.
  const std::string busy = tmp / "busy";
  makeDir(busy);
  // A rename cannot put a file over a directory, so this fails at the last step, after the new
  // content was written in full.
  makeDir(busy + "/a.c");
  writeFile(busy + "/a.c/inside", "kept");
  got = describe(handler.ReplaceFileContent(busy + "/a.c", pieces));
  check(busy, got,
        "failed deleting the file: rename " + busy + "/.a.c.quillmark-",
        " " + busy + "/a.c: is a directory");
  EXPECT_EQ(readFile(busy + "/a.c/inside"), "kept");
}

// Under a limit of 16 descriptors, eight workers reading and rewriting a
// thousand files in twenty directories: an open that finds the table full
// waits for one of the others to close instead of failing its file.
TEST(IoHandlerConcurrency, FewDescriptorsFailNoFile) {
  if (quillmark::testing::kSanitized) {
    // Eight workers fill the table on purpose; the sanitizer's runtime then
    // meets EMFILE itself and reports a fault that is not the engine's.
    GTEST_SKIP() << "fills the descriptor table, which the sanitizer needs too";
  }
  TempTree tmp;
  writeFile(tmp / "h.txt", "/* Copyright NEW */\n");
  makeDir(tmp / "t");
  // 20 directories with 50 files each make the 1000 files expected at the end.
  for (int d = 0; d < 20; ++d) {
    const std::string dir = tmp / ("t/d" + std::to_string(d));
    makeDir(dir);
    for (int f = 0; f < 50; ++f) {
      writeFile(dir + "/" + std::to_string(f) + ".c", "int x;\n");
    }
  }
  std::string got = runInChild([&] {
    // The limit is set in the child, hard limit included, and counts the descriptors it already
    // has, so fewer than 16 are left for eight workers and the walk.
    rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return std::string("setrlimit failed");
    }
    Options o;
    // No file has a licence, so with this option each one is read and also rewritten, which needs
    // descriptors for both the old file and the new.
    o.Add = true;
    o.Path = tmp / "t";
    o.LicensePath = tmp / "h.txt";
    o.Extensions = {".c"};
    ioHandler handler;
    RunSettings settings;
    settings.workers = 8;
    Result<Stats> r = processFilesWith(o, handler, settings);
    if (!r) {
      return "no stats: " + r.error().message;
    }
    const Stats& stats = r.value();
    std::string out = std::to_string(stats.Operations.size()) + " files\n";
    if (!stats.Failures.empty()) {
      // The number of failures and the first reason are enough to explain a mismatch; a thousand
      // reasons would not be readable.
      out += std::to_string(stats.Failures.size()) +
             " failed, the first: " + stats.Failures[0].Reason + "\n";
    }
    return out;
  });
  EXPECT_EQ(got, "1000 files\n");
}

// The threads share one handler and one directory but have a path each, so temporary files of
// different rewrites exist side by side. The first round creates the file, as none is there yet.
TEST(IoHandlerConcurrency, ParallelRewritesInOneDirectory) {
  TempTree tmp;
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  ioHandler handler;
  std::vector<std::thread> threads;
  // One slot per thread, made before the threads start, so that they write to different elements
  // without a lock and the vector does not move.
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, since the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      const std::string path = tmp / ("f" + std::to_string(t) + ".c");
      for (int round = 0; round < kRounds; ++round) {
        const std::string text =
            "thread " + std::to_string(t) + " round " + std::to_string(round);
        const std::array<std::string_view, 1> pieces{text};
        if (auto err = handler.ReplaceFileContent(path, pieces)) {
          failures[static_cast<std::size_t>(t)] = err->message;
          return;
        }
        Buffer content;
        // Only this thread writes the path, so it must read back exactly the text of this round.
        if (auto err = handler.ReadFile(path, content, ReadMode::regularOnly);
            err || content.view() != text) {
          failures[static_cast<std::size_t>(t)] = "read back differs";
          return;
        }
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  EXPECT_EQ(failures, std::vector<std::string>(kThreads));
  // After up to 200 rewrites the directory must hold the 8 target files and no temporary ones.
  EXPECT_EQ(listDir(tmp.root()).size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace quillmark::process
