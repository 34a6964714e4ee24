/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/iohandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fs_fixtures.h"
#include "other_writer.h"
#include "process/atomic_file.h"
#include "process/file_reader.h"
#include "process/read_lease.h"
#include "process/unique_fd.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using namespace fixtures;
using testing::ChildUser;
using testing::runInChild;
using testing::TempTree;

// A root whose text names another directory than the one it resolves to
// (a link, then ".."): its files are read and rewritten in the directory the
// walk opened, under the paths the walk built from the text.
TEST(IoHandler, LinkThenDotDotRootStaysInTheDirectoryOpened) {
  TempTree tmp;
  // The link points at a/b, so the system resolves lnk/../x to a/x, while cutting "lnk/.." out of
  // the text would leave the x at the top. Both directories hold an f.c with its own text, which
  // tells them apart.
  makeDir(tmp / "a");
  makeDir(tmp / "a/b");
  makeDir(tmp / "a/x");
  makeDir(tmp / "x");
  makeLink("a/b", tmp / "lnk");
  writeFile(tmp / "a/x/f.c", "in a/x");
  writeFile(tmp / "x/f.c", "in x");
  // The working directory belongs to the whole process, so it is changed in a child and the result
  // comes back as one string.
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
            auto file = handler.OpenFile(path, ReadMode::regularOnly, info->id);
            char buf[16];
            auto n = file ? file.value()->read(buf, sizeof buf)
                          : Result<std::size_t>(0);
            // A failed open puts its message into the output, so it shows up in the comparison
            // below instead of passing unnoticed.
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
  // The root is reported as it was given, but its file as x/f.c. Looked up from the working
  // directory that name would give "in x"; reading "in a/x" shows that the handler went through
  // the directory the walk opened.
  EXPECT_EQ(got, "lnk/../x\nx/f.c\nin a/x\n");
  EXPECT_EQ(readFile(tmp / "a/x/f.c"), "new");
  EXPECT_EQ(readFile(tmp / "x/f.c"), "in x");
}

// The mask can be read only by setting it, so it is 0 for a moment and then put back. No other
// thread may create files meanwhile.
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
  // The empty piece must add nothing and not end the writing early: the expected content is
  // "head\nbody\n" followed by the 100000 bytes.
  const std::array<std::string_view, 4> pieces{"head\n", "", "body\n", big};
  // The old mode 0755 is not carried over. With a umask of 022 the new file has 0600; a umask of
  // 0277 would leave 0400.
  const mode_t wantMode = 0600 & ~currentUmask();

  ioHandler handler;
  ASSERT_FALSE(handler.ReplaceFileContent(tmp / "a.c", pieces));
  ASSERT_FALSE(handler.ReplaceFileContent(tmp / "link.c", pieces));
  for (const char* name : {"a.c", "link.c"}) {
    // lstat does not follow links: stat would report target.c's regular file even if link.c were
    // still a link. The link itself is replaced, and its target keeps its content.
    struct stat st;
    ASSERT_EQ(::lstat((tmp / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, wantMode) << name;
    EXPECT_TRUE(readFile(tmp / name) == "head\nbody\n" + big) << name;
  }
  EXPECT_EQ(readFile(tmp / "target.c"), "target");
  EXPECT_EQ(listDir(tmp.root()),
            (std::vector<std::string>{"a.c", "link.c", "target.c"}));

  // A bare name is rewritten in the working directory; nothing at all is
  // an empty file.
  std::string got = runInChild([&] {
    if (::chdir(tmp.root().c_str()) != 0) {
      return std::string("chdir failed");
    }
    // An error's text would be returned in place of the content, so the empty string expected
    // below stands for both success and an empty file.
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
  // Numbered lines make a chunk that is lost, repeated or out of order show up in the comparison.
  for (int i = 0; tail.size() < 100000; ++i) {
    tail += "line " + std::to_string(i) + "\n";
  }
  writeFile(tmp / "a.c", "/* old */\n" + tail, 0755);
  ioHandler handler;
  auto reader = handler.OpenFile(tmp / "a.c", ReadMode::regularOnly, {});
  ASSERT_TRUE(reader) << reader.error().message;
  char skip[10];
  ASSERT_EQ(reader.value()->read(skip, sizeof skip).value(), sizeof skip);
  Buffer chunk;
  chunk.reserve(4096);
  const std::array<std::string_view, 2> head{"/* new */", "\n\n"};
  ASSERT_FALSE(handler.ReplaceFileContentFrom(tmp / "a.c", head,
                                              *reader.value(), chunk));
  EXPECT_TRUE(readFile(tmp / "a.c") == "/* new */\n\n" + tail);
  struct stat st;
  ASSERT_EQ(::lstat((tmp / "a.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600 & ~currentUmask());

  struct Failing final : FileReader {
    Result<std::size_t> read(char* dst, std::size_t n) override {
      // The first read fills the buffer and the second fails, so the error comes after part of the
      // tail has already been handed over.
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
  EXPECT_TRUE(readFile(tmp / "a.c") == "/* new */\n\n" + tail);
  EXPECT_EQ(listDir(tmp.root()), std::vector<std::string>{"a.c"});
}

// Whether the file system gives read leases on `path`'s file.
bool leasesWork(const std::string& path) {
  // A read lease needs a descriptor opened read-only and is refused while the file is open for
  // writing anywhere, so this must be asked before a test opens its writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd && ::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0;
}

// Another writer of a file being rewritten keeps what it wrote, whenever it
// comes: with the file open for writing from before the rewrite, opening it
// while the new content is written, or putting another file at its name
// between the last check and the rename.
TEST(IoHandlerReplaceFileContent, AnotherWritersContentIsNeverLost) {
  TempTree tmp;
  const std::string path = tmp / "a.c";
  const std::string old = "int old;\n";
  const std::string late = "int late;\n";
  const std::array<std::string_view, 2> head{"/* new */", "\n\n"};
  const std::string changed = "failed deleting the file: " + path +
                              ": the file changed during the rewrite";
  ioHandler handler;
  // An ASSERT inside a lambda leaves the lambda alone; the test itself goes on after a failed
  // read.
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
    UniqueFd writer(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    auto err = handler.ReplaceFileContent(path, head);
    EXPECT_EQ(err ? err->message : "",
              "failed deleting the file: " + path +
                  ": another process has the file open for writing");
    // The descriptor still refers to the file it opened. Had the rewrite replaced that file, these
    // bytes would have gone to one that no longer has a name, and the read below would miss them.
    ASSERT_EQ(::write(writer.get(), late.data(), late.size()),
              static_cast<ssize_t>(late.size()));
  }
  EXPECT_EQ(readFile(path), old + late);

  writeFile(path, old);
  readIt();
  std::optional<testing::OtherWriter> writer;
  // A long tail: the copy stops once the writer waits, not at its end.
  struct Tail final : FileReader {
    std::function<void()> first;
    int reads = 0;
    Result<std::size_t> read(char* dst, std::size_t n) override {
      if (first) {
        // The hook is emptied before it is called, so it runs at the first read and not again.
        std::exchange(first, nullptr)();
      }
      // Ends the tail after 1000 reads, so that a copy which does not notice the writer fails the
      // check on the number of reads instead of running forever.
      if (++reads > 1000) {
        return std::size_t{0};
      }
      std::fill_n(dst, n, 'x');
      return n;
    }
    std::uint64_t sizeAtOpen() const override { return 0; }
  } tail;
  // Starting the writer from the first read places its open in the middle of the rewrite, after
  // the copy has begun.
  tail.first = [&] {
    writer.emplace(path, [&] { std::ofstream(path, std::ios::app) << late; });
  };
  Buffer chunk;
  chunk.reserve(4096);
  auto err = handler.ReplaceFileContentFrom(path, head, tail, chunk);
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->heldUp());
  // The append is complete only once the writer is joined, so the file is read after that.
  writer->join();
  EXPECT_EQ(err ? err->message : "", changed);
  // Two reads at most: the one that started the writer and one more before the copy stops.
  EXPECT_LT(tail.reads, 3);
  EXPECT_EQ(readFile(path), old + late);

  // The last check finds the file unchanged; another one takes its name
  // before the rename, and is put back.
  writeFile(path, old);
  writeFile(tmp / "newer", late);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const FileStamp read = FileStamp::of(st);
  Result<AtomicFile> file = AtomicFile::create(AT_FDCWD, path, "", 0600);
  ASSERT_TRUE(file);
  ASSERT_FALSE(file.value().write(head));
  AtomicFile::Checks checks =
      replacingOnly(AT_FDCWD, path, read, nullptr, path, true);
  // The capture copies the original check before the member is assigned; without the copy the
  // wrapper would call itself. The original runs first and still sees the old file, then "newer"
  // takes the name, and the unchanged result lets the commit go on to its rename.
  checks.before = [&, before = checks.before] {
    auto err = before();
    EXPECT_EQ(::rename((tmp / "newer").c_str(), path.c_str()), 0);
    return err;
  };
  err = file.value().commit(checks);
  EXPECT_EQ(err ? err->message : "",
            path + ": the file changed during the rewrite");
  EXPECT_EQ(readFile(path), late);
  // The rename used up "newer", so a.c alone is left once the temporary file is gone too.
  EXPECT_EQ(listDir(tmp.root()), std::vector<std::string>{"a.c"});
}

TEST(IoHandlerReplaceFileContent, FailuresKeepOldFileAndLeaveNoTemporary) {
  TempTree tmp;
  const std::array<std::string_view, 1> pieces{
      std::string_view("a new content of more than ten bytes")};
  ioHandler handler;
  // The temporary file's name varies after its fixed start, so a message is compared at its
  // beginning and its end. Every case must leave a.c as the directory's sole entry.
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
  writeFile(ro + "/a.c", "old", 0666);
  // The mode is changed after a.c is written, as no file could be added afterwards. The child runs
  // unprivileged because root is not held back by permission bits; a.c itself is 0666, so the
  // refusal comes from the directory.
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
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
    // At most 10 bytes fit, fewer than the piece has, so writing fails part way. With SIGXFSZ
    // ignored the write returns an error instead of the signal ending the child. Limit and signal
    // setting both stay in the child.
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
  // The new file is written in full here, and the failure comes from the rename, which cannot put
  // a file over a directory.
  makeDir(busy + "/a.c");
  writeFile(busy + "/a.c/inside", "kept");
  got = describe(handler.ReplaceFileContent(busy + "/a.c", pieces));
  check(busy, got,
        "failed deleting the file: rename " + busy + "/.a.c.quillmark-",
        " " + busy + "/a.c: is a directory");
  EXPECT_EQ(readFile(busy + "/a.c/inside"), "kept");
}

// Threads share one handler and one directory but have a file each, so what is tested is that
// their temporary files and the handler's own state do not get mixed up.
TEST(IoHandlerConcurrency, ParallelRewritesInOneDirectory) {
  TempTree tmp;
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  ioHandler handler;
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized; each thread writes its own slot, so no lock
  // is needed. The slots are compared after the joins.
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The number is captured by value, since the loop changes t while the threads run.
    threads.emplace_back([&, t] {
      const std::string path = tmp / ("f" + std::to_string(t) + ".c");
      for (int round = 0; round < kRounds; ++round) {
        const std::string text =
            "thread " + std::to_string(t) + " round " + std::to_string(round);
        const std::array<std::string_view, 1> pieces{text};
        // No file exists before round 0, so the first rewrite creates it and the later ones
        // replace it.
        if (auto err = handler.ReplaceFileContent(path, pieces)) {
          failures[static_cast<std::size_t>(t)] = err->message;
          return;
        }
        Buffer content;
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
  // Eight names after 200 rewrites: no temporary file stayed behind.
  EXPECT_EQ(listDir(tmp.root()).size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace quillmark::process
