/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Another process changing the tree while a run reads and rewrites it. The
// changes are made at fixed points through a decorating ioHandle around the
// disk handler, so every race is decided the same way on every run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/beneath.h"
#include "process/iohandler.h"
#include "process/run.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

constexpr std::string_view kHeader = "/* Copyright NEW */\n";

// Hands every call on to the disk handler, calling the hook of the point
// reached: before the run sees a walked entry, once a file is open to be
// read, or before a rewrite.
class RacingIo final : public ioHandle {
 public:
  explicit RacingIo(const ioHandle& inner) : inner_(inner) {}
  std::function<void(const std::string&)> beforeEntry;
  std::function<void(const std::string&)> afterOpen;
  std::function<void(const std::string&)> beforeReplace;

  std::optional<Error> ReadFile(const std::string& filename, Buffer& content,
                                ReadMode mode) const override {
    return inner_.ReadFile(filename, content, mode);
  }
  Result<std::unique_ptr<FileReader>> OpenFile(
      const std::string& filename, ReadMode mode,
      const FileId& listed) const override {
    auto opened = inner_.OpenFile(filename, mode, listed);
    if (afterOpen) {
      afterOpen(filename);
    }
    return opened;
  }
  std::optional<Error> ReplaceFileContent(
      const std::string& filePath,
      std::span<const std::string_view> content) const override {
    if (beforeReplace) {
      beforeReplace(filePath);
    }
    return inner_.ReplaceFileContent(filePath, content);
  }
  std::optional<Error> Walk(const std::string& path,
                            const WalkFn& walkFn) const override {
    return inner_.Walk(path, [&](const std::string& p, const FileInfo* info,
                                 const Error* err) {
      if (beforeEntry) {
        beforeEntry(p);
      }
      return walkFn(p, info, err);
    });
  }

 private:
  const ioHandle& inner_;
};

// Every entry below `dir`, links not followed: "f " and the bytes of a
// file, "l " and the target of a link, "d" or "p" (a pipe, never opened).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      out[rel] = "l " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "d";
    } else if (e.is_fifo()) {
      out[rel] = "p";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out[rel] = "f " + s.str();
    }
  }
  return out;
}

// A writer blocked opening a named pipe until someone opens it to read.
class BlockedWriter {
 public:
  explicit BlockedWriter(const std::string& fifo)
      : fifo_(fifo), thread_([this] { run(); }) {
#ifdef __linux__
    // Wait, without a timer, until the thread sits in its open call: its
    // /proc entry names the system call it is blocked in ("running" while
    // it runs).
    while (tid_.load() == 0) {
      std::this_thread::yield();
    }
    const std::string file =
        "/proc/self/task/" + std::to_string(tid_.load()) + "/syscall";
    for (;;) {
      std::ifstream in(file);
      std::string first;
      if (!in || !(in >> first)) {
        observable_ = false;  // no /proc: what follows cannot be checked
        break;
      }
      if (first == std::to_string(SYS_openat)) {
        break;
      }
      std::this_thread::yield();
    }
#else
    observable_ = false;
#endif
  }
  ~BlockedWriter() { release(); }

  // Opens the pipe to read and gives what the writer writes: its text when
  // it was still waiting, nothing when someone else had released it.
  std::string release() {
    if (!thread_.joinable()) {
      return got_;
    }
    int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(fd, F_SETFL, 0);
    char buf[16];
    ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
    got_.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(fd);
    thread_.join();
    return got_;
  }
  bool observable() const { return observable_; }

 private:
  void run() {
#ifdef __linux__
    tid_ = static_cast<long>(::syscall(SYS_gettid));
#endif
    int fd = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = ::write(fd, "W", 1);
      ::close(fd);
    }
  }

  std::string fifo_;
  std::atomic<long> tid_{0};
  bool observable_ = true;
  std::string got_;
  std::thread thread_;
};

std::string chain(int levels) {
  std::string p;
  for (int i = 0; i < levels; ++i) {
    p += "/d";
  }
  return p;
}

void swapForLink(const std::string& path, const std::string& target) {
  fs::rename(path, path + ".old");
  fs::create_symlink(target, path);
}

TEST(TreeRace, ChangesAtFixedPointsStayInsideTheTree) {
  ::signal(SIGPIPE, SIG_IGN);  // a released writer must not end the test
  enum class At { entry, opened, replace };
  struct Case {
    const char* what;
    At at;
    std::string where;  // below the temporary directory
    std::function<void(const std::string& top)> change;
    std::vector<std::string> failing;  // the paths that fail
    std::string reason;                // a part of their reasons
    std::string checked;               // a file whose content is then `content`
    std::string content;
    bool needsMknod = false;
    std::string orReason = {};  // a part of their reasons instead of `reason`
  };
  // A writer blocked on a pipe that a row puts in the tree: still blocked
  // after the run when the pipe was never opened.
  std::unique_ptr<BlockedWriter> inTree;
  const std::string leaf = "root/deep" + chain(60) + "/leaf.c";
  const std::string added = std::string(kHeader) + "\n";
  const std::string changed = "the file changed during the rewrite";
  // clang-format off
  const Case cases[] = {
      {"subdirectory swapped for a link before its file is opened", At::entry, "root/sub/victim.c", [](const std::string& t) { swapForLink(t + "/root/sub", t + "/outside"); }, {"root/sub/victim.c", "root/sub/w.c"}, "", "root/sub.old/victim.c", "int v;\n"},
      {"root swapped for a link: the run stays in the directory it opened", At::entry, "root/a.c", [](const std::string& t) { swapForLink(t + "/root", t + "/outside"); }, {}, "", "root.old/f.c", added + "int f;\n"},
      {"file replaced by a link to a pipe", At::entry, "root/f.c", [](const std::string& t) { fs::remove(t + "/root/f.c"); fs::create_symlink(t + "/outside/fifo", t + "/root/f.c"); }, {"root/f.c"}, "", "", ""},
      {"directory on the way back up a 60-deep tree swapped for a link", At::entry, leaf, [](const std::string& t) { swapForLink(t + "/root/deep/d/d", t + "/outside/mirror"); }, {leaf, "root/deep" + chain(20) + "/z"}, "", "root/deep/d/d.old" + chain(58) + "/leaf.c", "leaf\n"},
      // A worker opens the next file of a directory from the directory it
      // has just read from: that one may have moved in between.
      {"directory moved out after a file in it was opened, a link in its place", At::opened, "root/sub/victim.c", [](const std::string& t) { fs::rename(t + "/root/sub", t + "/away"); fs::create_symlink(t + "/away", t + "/root/sub"); }, {"root/sub/victim.c", "root/sub/w.c"}, "", "away/w.c", "int w;\n"},
      {"next file of a directory just read from replaced", At::opened, "root/sub/victim.c", [](const std::string& t) { std::ofstream(t + "/new") << "NEWCOMER\n"; fs::rename(t + "/new", t + "/root/sub/w.c"); }, {"root/sub/w.c"}, "no longer the file that was listed", "root/sub/w.c", "NEWCOMER\n"},
      {"file replaced between read and rename", At::replace, "root/f.c", [](const std::string& t) { std::ofstream(t + "/new") << "NEWCOMER\n"; fs::rename(t + "/new", t + "/root/f.c"); }, {"root/f.c"}, changed, "root/f.c", "NEWCOMER\n"},
      // The listed file exchanged for a pipe or a device node: opened (the
      // open cannot tell it in advance), found not to be a regular file or
      // not the listed one (whichever the walk knew of it), closed unread.
      {"listed file exchanged for a pipe before it is opened", At::entry, "root/f.c", [](const std::string& t) { fs::remove(t + "/root/f.c"); ASSERT_EQ(::mkfifo((t + "/root/f.c").c_str(), 0644), 0); }, {"root/f.c"}, "not a regular file", "", "", false, "no longer the file that was listed"},
      {"listed file exchanged for a device node before it is opened", At::entry, "root/f.c", [](const std::string& t) { fs::remove(t + "/root/f.c"); ASSERT_EQ(::mknod((t + "/root/f.c").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, {"root/f.c"}, "not a regular file", "", "", true, "no longer the file that was listed"},
      // A link's target is examined before it is opened: a pipe there is
      // never opened, and its writer stays blocked.
      {"link's target exchanged for a pipe", At::entry, "root/link.c", [&inTree](const std::string& t) { fs::remove(t + "/root/inner/t.txt"); ASSERT_EQ(::mkfifo((t + "/root/inner/t.txt").c_str(), 0644), 0); inTree = std::make_unique<BlockedWriter>(t + "/root/inner/t.txt"); }, {"root/link.c"}, "not a regular file", "", ""},
      {"link's target exchanged for a link out of the tree", At::entry, "root/link.c", [](const std::string& t) { fs::remove(t + "/root/inner/t.txt"); fs::create_symlink(t + "/outside/f.c", t + "/root/inner/t.txt"); }, {"root/link.c"}, "the link leads out of the tree", "", ""},
      {"file appended to between read and rename", At::replace, "root/f.c", [](const std::string& t) { std::ofstream(t + "/root/f.c", std::ios::app) << "more;\n"; }, {"root/f.c"}, changed, "root/f.c", "int f;\nmore;\n"},
  };
  // clang-format on
  // With openat2, and one component at a time as where the kernel lacks it.
  for (bool componentwise : {false, true}) {
    forceComponentwiseOpens(componentwise);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (componentwise ? ", one component at a time" : ""));
      TempTree tmp;
      const std::string& t = tmp.root();
      tmp.write("h.txt", std::string(kHeader));
      tmp.write("root/a.c", "int a;\n");
      tmp.write("root/f.c", "int f;\n");
      tmp.write("root/sub/victim.c", "int v;\n");
      tmp.write("root/sub/w.c", "int w;\n");
      tmp.write(leaf, "leaf\n");
      tmp.write("root/deep" + chain(20) + "/z/victim.c", "int z;\n");
      tmp.write("root/inner/t.txt", "int t;\n");
      fs::create_symlink("inner/t.txt", t + "/root/link.c");
      if (c.needsMknod) {
        const std::string probe = t + "/probe";
        if (::mknod(probe.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
          std::cout << "[ SKIPPED  ] row \"" << c.what
                    << "\": making a device node needs CAP_MKNOD\n";
          continue;
        }
        fs::remove(probe);
      }
      inTree.reset();
      // Outside, what each swap would lead to: a file of the same name, a
      // pipe, and the deep tree's shape from the swapped level down.
      tmp.write("outside/victim.c", "OUTSIDE\n");
      tmp.write("outside/f.c", "OUTSIDE\n");
      tmp.write("outside/a.c", "OUTSIDE\n");
      tmp.write("outside/mirror" + chain(18) + "/z/victim.c", "OUTSIDE\n");
      ASSERT_EQ(::mkfifo((t + "/outside/fifo").c_str(), 0644), 0);
      const auto outsideBefore = snapshot(t + "/outside");
      BlockedWriter writer(t + "/outside/fifo");

      IoSettings settings;
      settings.listingThreads = 0;  // the walk lists every directory itself
      ioHandler disk(settings);
      RacingIo io(disk);
      auto hook = [&](const std::string& path) {
        if (path == t + "/" + c.where) {
          c.change(t);
        }
      };
      (c.at == At::entry    ? io.beforeEntry
       : c.at == At::opened ? io.afterOpen
                            : io.beforeReplace) = hook;
      Options o;
      o.Add = true;
      o.Path = t + "/root";
      o.LicensePath = t + "/h.txt";
      o.Extensions = {".c"};
      // One worker: the files reach it in the walk's order.
      RunSettings run;
      run.workers = 1;
      Result<Stats> r = processFilesWith(o, io, run);
      ASSERT_TRUE(r.ok());
      const Stats& stats = r.value();

      std::string failures;
      for (const Failure& f : stats.Failures) {
        failures += stats.Operations[f.Operation].Path + ": " + f.Reason + "\n";
      }
      for (const Operation& op : stats.Operations) {
        const std::string rel = op.Path.substr(t.size() + 1);
        if (std::find(c.failing.begin(), c.failing.end(), rel) !=
            c.failing.end()) {
          EXPECT_EQ(op.Action, Action::OperationError) << rel;
        } else {
          EXPECT_EQ(op.Action, Action::LicenseAdded) << rel << "\n" << failures;
        }
      }
      EXPECT_EQ(stats.Failures.size(), c.failing.size()) << failures;
      for (const std::string& rel : c.failing) {
        EXPECT_NE(failures.find(t + "/" + rel + ": "), std::string::npos)
            << failures;
      }
      EXPECT_TRUE(failures.find(c.reason) != std::string::npos ||
                  (!c.orReason.empty() &&
                   failures.find(c.orReason) != std::string::npos))
          << failures;
      if (!c.checked.empty()) {
        EXPECT_EQ(tmp.read(c.checked), c.content);
      }
      EXPECT_EQ(snapshot(t + "/outside"), outsideBefore);
      if (writer.observable()) {
        EXPECT_EQ(writer.release(), "W") << "the pipe's writer was released";
      }
      if (inTree && inTree->observable()) {
        EXPECT_EQ(inTree->release(), "W") << "the pipe's writer was released";
      }
      inTree.reset();
      for (const auto& [rel, what] : snapshot(t)) {
        EXPECT_EQ(fs::path(rel).filename().string().rfind(".", 0),
                  std::string::npos)
            << "left behind: " << rel;
      }
    }
  }
  forceComponentwiseOpens(false);
}

}  // namespace
}  // namespace quillmark::process
