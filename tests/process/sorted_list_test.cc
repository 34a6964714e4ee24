/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// A run over a sorted list, as git gives its index, walks the root where
// the list lies and judges what it lists where the walk meets it, while the
// list is still being read. Whenever the list arrives, it must report what
// the same list looked up path by path reports.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process/iohandler.h"
#include "process/run.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using testing::TempTree;

const std::string kHeader = "// Copyright 2026 Example\n";

// Tracked and untracked entries of every kind a walk or a list meets.
void writeTree(const TempTree& t) {
  t.write("h.txt", kHeader);
  t.write("root/a.c", "int a;\n");
  t.write("root/b.c", kHeader + "int b;\n");
  t.write("root/other.c", "// Copyright 2020 Other Corp\n// MIT License\n");
  t.write("root/notes.txt", "not selected\n");
  t.write("root/sub/c.c", "int c;\n");
  t.write("root/ignored/x.c", "int x;\n");
  t.write("root/untracked.c", "int u;\n");
  // Enough untracked files that the walk hands a batch to the workers
  // before it ends.
  for (int i = 0; i < 70; ++i) {
    t.write("root/many/" + std::to_string(100 + i) + ".c", "int m;\n");
  }
  t.write("root/build/gen.c", "// Copyright 2020 Third Corp\n// MIT\n");
  ASSERT_EQ(::mkfifo((t / "root/build/fifo.c").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("a.c", (t / "root/link.c").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (t / "root/linkdir").c_str()), 0);
  ASSERT_EQ(::mkfifo((t / "root/pipe.c").c_str(), 0644), 0);
  t.write("outside.c", "int o;\n");
  ASSERT_EQ(::symlink("../outside.c", (t / "root/out.c").c_str()), 0);
}

// What git would list, and what it could not have seen: a file deleted
// since, a path below a directory that has become a link, a directory
// (as a submodule is listed).
std::vector<std::string> trackedList() {
  std::vector<std::string> list = {
      "a.c",       "b.c",     "gone.c", "ignored/x.c", "link.c", "linkdir/c.c",
      "notes.txt", "other.c", "out.c",  "pipe.c",      "sub",    "sub/c.c"};
  std::sort(list.begin(), list.end());
  return list;
}

// Paths whose views stay valid as long as the source, handed out once
// `open` lets the first through, or at once when asked on `freeOn`.
class HeldSource final : public ListedSource {
 public:
  HeldSource(std::vector<std::string> paths, std::latch* open,
             std::thread::id freeOn = {})
      : paths_(std::move(paths)), open_(open), freeOn_(freeOn) {}
  std::optional<std::string_view> next() override {
    if (open_ != nullptr) {
      if (std::this_thread::get_id() != freeOn_) {
        open_->wait();
      }
      open_ = nullptr;
    }
    if (at_ == paths_.size()) {
      return std::nullopt;
    }
    return std::string_view(paths_[at_++]);
  }

 private:
  std::vector<std::string> paths_;
  std::size_t at_ = 0;
  std::latch* open_;
  std::thread::id freeOn_;
};

// The disk's file access, with a hook at the start of the walk, at each
// entry it reports and at its end.
class HookedIo final : public ioHandle {
 public:
  std::function<void()> beforeWalk;
  std::function<void(const std::string&)> onEntry;
  std::function<void()> afterWalk;

  std::optional<Error> ReadFile(const std::string& f, Buffer& c,
                                ReadMode m) const override {
    opened(f);
    return disk_.ReadFile(f, c, m);
  }
  Result<std::unique_ptr<FileReader>> OpenFile(
      const std::string& f, ReadMode m, const FileId& id) const override {
    opened(f);
    return disk_.OpenFile(f, m, id);
  }
  // The paths read or opened so far, from any thread.
  std::vector<std::string> openedPaths() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::optional<Error> ReplaceFileContent(
      const std::string& f,
      std::span<const std::string_view> c) const override {
    return disk_.ReplaceFileContent(f, c);
  }
  std::optional<Error> Walk(const std::string& path,
                            const WalkFn& walkFn) const override {
    return WalkPruned(path, walkFn, {});
  }
  std::optional<Error> WalkPruned(const std::string& path, const WalkFn& walkFn,
                                  const DescendFn& descend) const override {
    if (beforeWalk) {
      beforeWalk();
    }
    const auto hooked = [&](const std::string& p, const FileInfo* info,
                            const Error* err) {
      if (onEntry) {
        onEntry(p);
      }
      return walkFn(p, info, err);
    };
    std::optional<Error> stopped = disk_.WalkPruned(path, hooked, descend);
    if (afterWalk) {
      afterWalk();
    }
    return stopped;
  }
  void HoldRoot(const std::string& path) const override {
    disk_.HoldRoot(path);
  }

 private:
  void opened(const std::string& path) const {
    std::lock_guard lock(mutex_);
    opened_.push_back(path);
  }

  ioHandler disk_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> opened_;
};

// Each operation with its failure's reason and its header's holders,
// sorted: the order of arrival depends on the workers.
std::vector<std::string> outcome(const Stats& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.Operations.size(); ++i) {
    std::string what = s.Operations[i].Path + " " +
                       std::to_string(static_cast<int>(s.Operations[i].Action));
    for (const Failure& f : s.Failures) {
      if (f.Operation == i) {
        what += " " + f.Reason;
      }
    }
    for (const HeaderOwner& o : s.Owners) {
      if (o.Operation == i) {
        for (const std::string& holder : o.Holders) {
          what += " (" + holder + ")";
        }
      }
    }
    out.push_back(std::move(what));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A run over the tree's sorted list, missing files skipped.
Options sortedOptions(const TempTree& t) {
  Options o;
  o.LicensePath = t / "h.txt";
  o.Path = t / "root";
  o.Extensions = {".c"};
  o.IgnorePaths = {"ignored"};
  o.FilesListed = true;
  o.SkipMissingFiles = true;
  o.ListedPrefix = t / "root/";
  o.ListedSorted = true;
  return o;
}

enum class Arrival {
  pathByPath,  // not walked: each path looked up on its own
  beforeWalk,  // whole before the walk starts
  afterWalk,   // held back until the walk is over and the workers have
               // kept their first batch
  duringWalk,  // whole once the walk has reached link.c
};

Result<Stats> run(const TempTree& t, bool styles, bool skipMissing,
                  std::vector<std::string> list, Arrival arrival,
                  std::vector<std::string>* walked = nullptr,
                  std::vector<std::string>* opened = nullptr) {
  Options o;
  o.LicensePath = t / "h.txt";
  o.Path = t / "root";
  o.Extensions = {".c"};
  o.IgnorePaths = {"ignored"};
  o.Styles = styles;
  o.FilesListed = true;
  o.SkipMissingFiles = skipMissing;
  o.ListedPrefix = t / "root/";
  o.ListedSorted = arrival != Arrival::pathByPath;

  std::latch released(1);  // the source may hand out its paths
  std::latch read(1);      // the run holds the list whole
  const bool held =
      arrival == Arrival::afterWalk || arrival == Arrival::duringWalk;
  // Read on this thread, the list is not held: a run that reads it before
  // walking would wait for ever.
  o.ListedFrom = std::make_shared<HeldSource>(
      std::move(list), held ? &released : nullptr, std::this_thread::get_id());
  RunSettings settings;
  settings.afterListRead = [&] { read.count_down(); };
  // The workers keep a first batch of outcomes, untracked files' among
  // them, before the list is whole.
  std::latch keptFirst(64);
  std::atomic<int> kept{0};
  settings.beforeKeeping = [&] {
    if (kept.fetch_add(1) < 64) {
      keptFirst.count_down();
    }
  };
  HookedIo io;
  bool reachedLink = false;
  io.onEntry = [&](const std::string& path) {
    if (walked != nullptr) {
      walked->push_back(path);
    }
    if (arrival == Arrival::duringWalk && !reachedLink &&
        path == t / "root/link.c") {
      reachedLink = true;
      released.count_down();
      read.wait();
    }
  };
  if (arrival == Arrival::beforeWalk) {
    io.beforeWalk = [&] { read.wait(); };
  }
  if (arrival == Arrival::afterWalk) {
    io.afterWalk = [&] {
      if (!read.try_wait()) {  // the walk judged what it met meanwhile
        keptFirst.wait();
      }
      released.count_down();
    };
  }
  Result<Stats> ran = processFilesWith(o, io, settings);
  if (held && !reachedLink) {
    released.count_down();  // a run that never walked as far
  }
  if (opened != nullptr) {
    *opened = io.openedPaths();
  }
  return ran;
}

TEST(ConcurrencySortedList, ReportsWhatTheListLookedUpPathByPathReports) {
  TempTree t;
  writeTree(t);
  for (const bool styles : {false, true}) {
    for (const bool skipMissing : {false, true}) {
      SCOPED_TRACE(std::string(styles ? "styles" : "plain") +
                   (skipMissing ? ", missing skipped" : ""));
      Result<Stats> expected =
          run(t, styles, skipMissing, trackedList(), Arrival::pathByPath);
      ASSERT_TRUE(expected) << expected.error().message;
      // a b other c link pipe out linkdir/c, and gone unless skipped
      EXPECT_EQ(expected.value().Operations.size(), skipMissing ? 8u : 9u);
      for (const Arrival arrival :
           {Arrival::beforeWalk, Arrival::afterWalk, Arrival::duringWalk}) {
        SCOPED_TRACE(static_cast<int>(arrival));
        Result<Stats> got = run(t, styles, skipMissing, trackedList(), arrival);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(outcome(got.value()), outcome(expected.value()));
      }
    }
  }
}

// A list that is not in byte order, names a path twice or names one as
// the walk never does still gives what it gives looked up path by path.
TEST(ConcurrencySortedList, AListOutOfOrderIsLookedUpPathByPath) {
  TempTree t;
  writeTree(t);
  const std::vector<std::vector<std::string>> lists = {
      {"sub/c.c", "a.c", "b.c"},
      {"a.c", "a.c", "b.c"},
      {"./a.c", "b.c", "sub//c.c"},
  };
  for (const std::vector<std::string>& list : lists) {
    SCOPED_TRACE(list[0] + " " + list[1] + " " + list[2]);
    Result<Stats> expected = run(t, true, true, list, Arrival::pathByPath);
    ASSERT_TRUE(expected) << expected.error().message;
    for (const Arrival arrival : {Arrival::beforeWalk, Arrival::afterWalk}) {
      Result<Stats> got = run(t, true, true, list, arrival);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(outcome(got.value()), outcome(expected.value()));
    }
  }
}

// The walk runs ahead of the workers: an entry it handed over before the
// list was whole, and that a worker takes after, is not read unless the
// list names it. Here the workers keep a first batch before the list is
// read, and take the rest (the last of many/, untracked.c) after.
TEST(ConcurrencySortedList, OnceTheListIsWholeWhatItLeavesOutIsNotRead) {
  TempTree t;
  writeTree(t);
  std::vector<std::string> opened;
  Result<Stats> ran =
      run(t, false, true, trackedList(), Arrival::afterWalk, nullptr, &opened);
  ASSERT_TRUE(ran) << ran.error().message;
  const auto wasOpened = [&](const std::string& rel) {
    return std::find(opened.begin(), opened.end(), t / rel) != opened.end();
  };
  EXPECT_TRUE(wasOpened("root/many/100.c"));  // in the first batch
  EXPECT_FALSE(wasOpened("root/many/169.c"));
  EXPECT_FALSE(wasOpened("root/untracked.c"));
  EXPECT_TRUE(wasOpened("root/sub/c.c"));
}

// While the list is read, the walk stays no further ahead of the workers
// than the run allows: with a lead smaller than a batch, nothing handed out
// reaches a worker before the list is whole, so the walk waits for it. It
// waits for it too once it keeps many entries it left out (sixteen for
// each of the lead), which no worker takes: here the files of 0/, met
// first.
TEST(ConcurrencySortedList, TheWalkWaitsOnceFarAheadOfTheWorkers) {
  struct Row {
    std::size_t lead;
    bool leftOutFirst;  // 0/ holds files that are not selected
  };
  for (const Row row : {Row{2, false}, Row{1, true}}) {
    SCOPED_TRACE(row.lead);
    TempTree t;
    writeTree(t);
    if (row.leftOutFirst) {
      for (int i = 0; i < 30; ++i) {
        t.write("root/0/" + std::to_string(10 + i) + ".txt", "text\n");
      }
    }
    Options o = sortedOptions(t);
    std::latch released(1);
    o.ListedFrom = std::make_shared<HeldSource>(trackedList(), &released,
                                                std::this_thread::get_id());
    RunSettings settings;
    settings.speculativeLead = row.lead;
    int waits = 0;
    bool selectedBeforeWait = false;
    bool selectedMet = false;
    settings.beforeWaitingForList = [&] {
      if (waits++ == 0) {
        selectedBeforeWait = selectedMet;
        released.count_down();
      }
    };
    HookedIo io;
    io.onEntry = [&](const std::string& path) {
      selectedMet = selectedMet || path.ends_with(".c");
    };
    io.afterWalk = [&] {
      if (waits == 0) {
        released.count_down();  // never waited: let the run end all the same
      }
    };
    Result<Stats> ran = processFilesWith(o, io, settings);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(waits, 1);
    if (row.leftOutFirst) {
      EXPECT_FALSE(selectedBeforeWait);
    }
    Result<Stats> expected =
        run(t, false, true, trackedList(), Arrival::pathByPath);
    ASSERT_TRUE(expected) << expected.error().message;
    EXPECT_EQ(outcome(ran.value()), outcome(expected.value()));
  }
}

// The walk waiting for the workers is woken by them, with the list still
// held: the workers, stopped at first, go on once the walk waits.
TEST(ConcurrencySortedList, TheWorkersWakeAWalkThatWaitsForThem) {
  TempTree t;
  writeTree(t);
  for (int i = 0; i < 300; ++i) {
    t.write("root/more/" + std::to_string(1000 + i) + ".c", "int m;\n");
  }
  Options o = sortedOptions(t);
  std::latch released(1);
  o.ListedFrom = std::make_shared<HeldSource>(trackedList(), &released,
                                              std::this_thread::get_id());
  RunSettings settings;
  settings.workers = 2;
  settings.speculativeLead = 128;
  std::latch walkWaited(1);
  std::atomic<int> waits{0};
  settings.beforeWaitingForList = [&] {
    if (waits++ == 0) {
      walkWaited.count_down();
    }
  };
  settings.beforeKeeping = [&] { walkWaited.wait(); };
  std::atomic<bool> read{false};
  settings.afterListRead = [&] { read = true; };
  HookedIo io;
  bool readBeforeWalkEnded = true;
  io.afterWalk = [&] {
    readBeforeWalkEnded = read;
    if (waits == 0) {
      walkWaited.count_down();  // it never waited: no worker hangs
    }
    released.count_down();
  };
  Result<Stats> ran = processFilesWith(o, io, settings);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_GE(waits, 1);
  EXPECT_FALSE(readBeforeWalkEnded);
  Result<Stats> expected =
      run(t, false, true, trackedList(), Arrival::pathByPath);
  ASSERT_TRUE(expected) << expected.error().message;
  EXPECT_EQ(outcome(ran.value()), outcome(expected.value()));
}

// With the list whole before the walk, a directory the list holds nothing
// below is never listed.
TEST(ConcurrencySortedList, TheWalkGoesOnlyWhereTheListLies) {
  TempTree t;
  writeTree(t);
  std::vector<std::string> walked;
  Result<Stats> ran =
      run(t, false, true, trackedList(), Arrival::beforeWalk, &walked);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_NE(std::find(walked.begin(), walked.end(), t / "root/build"),
            walked.end());
  EXPECT_EQ(std::find(walked.begin(), walked.end(), t / "root/build/gen.c"),
            walked.end());
  EXPECT_NE(std::find(walked.begin(), walked.end(), t / "root/sub/c.c"),
            walked.end());
}

// A check starts its walk while the list is still being read (git spends a
// good part of its time reading its index before it writes a path). A run
// that writes judges no file before the list names it: it reads the list
// whole before the walk starts, and what the list leaves out is untouched.
TEST(ConcurrencySortedList, OnlyARunThatWritesReadsTheListFirst) {
  for (const bool add : {false, true}) {
    SCOPED_TRACE(add ? "adding" : "checking");
    TempTree t;
    writeTree(t);
    Options o = sortedOptions(t);
    o.Add = add;
    // Held until the walk starts, unless read on this thread, before it.
    std::latch walking(1);
    o.ListedFrom = std::make_shared<HeldSource>(trackedList(), &walking,
                                                std::this_thread::get_id());
    std::atomic<bool> read{false};
    RunSettings settings;
    settings.afterListRead = [&] { read = true; };
    HookedIo io;
    bool readBeforeWalk = false;
    io.beforeWalk = [&] {
      readBeforeWalk = read;
      walking.count_down();
    };
    Result<Stats> ran = processFilesWith(o, io, settings);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(readBeforeWalk, add);
    EXPECT_EQ(t.read("root/untracked.c"), "int u;\n");
    EXPECT_EQ(t.read("root/many/100.c"), "int m;\n");
    EXPECT_EQ(t.read("root/a.c"), add ? kHeader + "\nint a;\n" : "int a;\n");
  }
}

}  // namespace
}  // namespace quillmark::process
