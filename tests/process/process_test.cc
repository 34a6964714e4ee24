/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <thread>

#include "child_process.h"
#include "fake_io.h"
#include "process/path_arena.h"
#include "process/run.h"
#include "process/worker_pool.h"

namespace quillmark::process {
namespace {

using testing::FakeIo;

constexpr std::string_view kHeader = "\n\n/* Licensed under X */\n";
constexpr std::string_view kNew = "/* Licensed under X */";

RunSettings settings(std::size_t workers,
                     std::size_t chunkBytes = RunSettings{}.chunkBytes) {
  RunSettings s;
  s.workers = workers;
  s.chunkBytes = chunkBytes;
  return s;
}

Options addReplace(bool add, bool replace) {
  Options o;
  o.Add = add;
  o.Replace = replace;
  return o;
}

std::map<std::string, Action> byPath(const Stats& stats) {
  std::map<std::string, Action> m;
  for (const Operation& op : stats.Operations) {
    EXPECT_EQ(m.count(op.Path), 0u) << "reported twice: " << op.Path;
    m[op.Path] = op.Action;
  }
  return m;
}

std::vector<std::string> windowedContents() {
  const std::string_view fragments[] = {"/*",
                                        "*/",
                                        "\n",
                                        "\r",
                                        " ",
                                        "x",
                                        "Copyright",
                                        "LICENSE",
                                        "l\xC4\xB0"
                                        "cense",
                                        "lic",
                                        "ense",
                                        "/* Licensed under X */",
                                        "Licensed under",
                                        "\xC4",
                                        "*"};
  std::vector<std::string> contents;
  // The header text and the search words at every offset across a boundary.
  for (std::size_t k = 0; k < 160; ++k) {
    contents.push_back(std::string(k, 'x') + std::string(kNew) + "\n");
    contents.push_back("/*" + std::string(k, ' ') +
                       "l\xC4\xB0"
                       "cense */\nx");
    contents.push_back(std::string(k, '\n') + "copyright" + "*/\nint x;\n");
  }
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < 400; ++i) {
    std::string c;
    for (std::uint32_t k = next() % 40; k > 0; --k) {
      c += fragments[next() % std::size(fragments)];
    }
    contents.push_back(c);
  }
  return contents;
}

// Files larger than the read buffer are first scanned window by window;
// the outcome and what is written must be those of deciding on the whole
// content. Tiny buffers put every boundary somewhere interesting, and a short
// header leaves the search words to set the overlap. A header longer than
// the windows can hold is searched in the whole file, and only in a file
// long enough to hold it: shorter ones are scanned for their region alone.
TEST(ProcessRun, ScanningInWindowsDecidesAsOnWholeContent) {
  std::vector<std::string> contents = windowedContents();
  const std::string longHeader = "/* Licensed " + std::string(120, 'L') + " */";
  contents.push_back(std::string(90, 'x') + longHeader);
  contents.push_back("/* License */\n" + std::string(90, 'y') + longHeader);
  for (std::string_view header :
       {kHeader, std::string_view("\nH\n"), std::string_view(longHeader)}) {
    for (int flags = 0; flags < 4; ++flags) {
      Options o = addReplace(flags & 1, flags & 2);
      o.LicensePath = "h.txt";
      o.Extensions = {".c"};
      for (std::size_t chunk : {1, 100, 150}) {
        SCOPED_TRACE("flags " + std::to_string(flags) + " chunk " +
                     std::to_string(chunk) + " header " + std::string(header));
        FakeIo run;
        run.files["h.txt"] = std::string(header);
        for (std::size_t i = 0; i < contents.size(); ++i) {
          run.addFile("f" + std::to_string(i) + ".c", contents[i]);
        }
        Result<Stats> r = processFilesWith(o, run, settings(3, chunk));
        ASSERT_TRUE(r) << r.error().message;
        auto got = byPath(r.value());
        auto written = run.written();
        for (std::size_t i = 0; i < contents.size(); ++i) {
          const std::string path = "f" + std::to_string(i) + ".c";
          FakeIo whole;
          Action want = File(path, contents[i], header, o, whole);
          EXPECT_EQ(got[path], want) << ::testing::PrintToString(contents[i]);
          EXPECT_EQ(written[path], whole.written()[path]);
        }
      }
    }
  }
}

TEST(ProcessRun, UnreadableHeaderStopsBeforeTheWalk) {
  FakeIo io;
  io.addFile("src/a.c", "x");
  Options o;
  o.LicensePath = "missing.txt";
  o.Extensions = {".c"};
  Result<Stats> r = processFiles(o, io);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open missing.txt: no such file or directory");
  EXPECT_EQ(io.readCount(), 1u);
}

TEST(ProcessRun, WalkCallbackOrderOfTests) {
  FakeIo io;
  io.files["h.txt"] = std::string(kHeader);
  io.addDir("src");
  io.entries.push_back({"src/vendor", std::nullopt, "open src/vendor: denied"});
  io.entries.push_back({"src/x.txt", std::nullopt, "lstat src/x.txt: denied"});
  io.addFile("src/vendor2/ok.c", std::string(kNew));
  io.addFile("src/vendor/skip.c", "no header");  // ignored: never read
  io.addFile("src/readme.md", "no header");      // other extension
  io.entries.push_back(
      {"src/gone.c", FileInfo{EntryType::regular}, {}});  // unreadable
  io.entries.push_back(
      {"src/fifo.c", FileInfo{EntryType::other}, {}});  // never opened
  io.addFile("src/link.c", "plain");
  io.entries.back().info = FileInfo{EntryType::symlink};
  Options o;
  o.LicensePath = "h.txt";
  o.Extensions = {".c"};
  o.IgnorePaths = {"vendor"};
  Result<Stats> r = processFiles(o, io);
  ASSERT_TRUE(r) << r.error().message;
  std::map<std::string, Action> want = {
      {"src/vendor", Action::OperationError},
      {"src/x.txt", Action::OperationError},
      {"src/vendor2/ok.c", Action::LicenseOk},
      {"src/gone.c", Action::OperationError},
      {"src/fifo.c", Action::OperationError},
      {"src/link.c", Action::SkippedAdd},
  };
  EXPECT_EQ(byPath(r.value()), want);
  for (const auto& [path, mode] : io.reads()) {
    EXPECT_NE(path, "src/vendor/skip.c");
    EXPECT_NE(path, "src/readme.md");
    EXPECT_NE(path, "src/fifo.c");
    EXPECT_EQ(mode, path == "h.txt" ? ReadMode::anyFile : ReadMode::regularOnly)
        << path;
  }
}

// Every failed operation, and only those, comes with the text of the error
// behind it; the index leads back to the operation.
TEST(ProcessRun, FailuresGiveEachErrorItsReason) {
  FakeIo io;
  io.files["h.txt"] = std::string(kHeader);
  io.entries.push_back({"src/locked", std::nullopt, "open src/locked: denied"});
  io.entries.push_back({"src/x.c", std::nullopt, "lstat src/x.c: denied"});
  io.entries.push_back({"src/gone.c", FileInfo{EntryType::regular}, {}});
  io.entries.push_back({"src/fifo.c", FileInfo{EntryType::other}, {}});
  io.addFile("src/ro.c", "int x;\n");
  io.failingWrites.insert("src/ro.c");
  for (int i = 0; i < 30; ++i) {
    io.addFile("src/ok" + std::to_string(i) + ".c", "int y;\n");
  }
  Options o = addReplace(true, false);
  o.LicensePath = "h.txt";
  o.Extensions = {".c"};
  Result<Stats> r = processFilesWith(o, io, settings(2));
  ASSERT_TRUE(r) << r.error().message;
  std::map<std::string, std::string> reasons;
  std::size_t errors = 0;
  for (const Operation& op : r.value().Operations) {
    errors += op.Action == Action::OperationError;
  }
  EXPECT_EQ(r.value().Failures.size(), errors);
  for (const Failure& f : r.value().Failures) {
    ASSERT_LT(f.Operation, r.value().Operations.size());
    const Operation& op = r.value().Operations[f.Operation];
    EXPECT_EQ(op.Action, Action::OperationError) << op.Path;
    reasons[op.Path] = f.Reason;
  }
  const std::map<std::string, std::string> want = {
      {"src/locked", "open src/locked: denied"},
      {"src/x.c", "lstat src/x.c: denied"},
      {"src/gone.c", "open src/gone.c: no such file or directory"},
      {"src/fifo.c", "not a regular file"},
      {"src/ro.c", "failed writing to file: injected"},
  };
  EXPECT_EQ(reasons, want);
}

// Memory that runs out never ends the process: a file that cannot get it
// fails alone; a header or a walk that cannot fails the run, once every task
// has delivered.
TEST(ProcessRun, MemoryRunningOut) {
  struct Case {
    const char* what;
    std::string throwsOn;  // the read that finds no memory; "" for the walk
    std::optional<std::string> runError;
  };
  // clang-format off
  const Case cases[] = {
      {"one file", "f3.c", std::nullopt},
      {"the header", "h.txt", "read h.txt: cannot allocate memory"},
      {"the walk", "", "cannot allocate memory"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo io;
    io.files["h.txt"] = "H";
    for (int i = 0; i < 40; ++i) {
      io.addFile("f" + std::to_string(i) + ".c", "x");
    }
    io.onRead = [&](const std::string& path) {
      if (path == c.throwsOn) {
        throw std::bad_alloc();
      }
    };
    if (c.throwsOn.empty()) {
      io.afterWalk = [] { throw std::bad_alloc(); };
    }
    Options o = addReplace(true, false);
    o.LicensePath = "h.txt";
    o.Extensions = {".c"};
    Result<Stats> r = processFilesWith(o, io, settings(3));
    if (c.runError) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, *c.runError);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r.value().Failures.size(), 1u);
    const Failure& f = r.value().Failures[0];
    EXPECT_EQ(r.value().Operations[f.Operation].Path, c.throwsOn);
    EXPECT_EQ(f.Reason, "out of memory");
    EXPECT_EQ(io.written().size(), 39u);
  }
}

// A walk that fails is the run's error, given only once every task started
// before it has done its work.
TEST(ProcessRun, WalkErrorComesAfterEveryTask) {
  FakeIo io;
  io.files["h.txt"] = "H";
  for (int i = 0; i < 40; ++i) {
    io.addFile("f" + std::to_string(i) + ".c", "x");
  }
  io.walkError = "walk stopped";
  Options o = addReplace(true, false);
  o.LicensePath = "h.txt";
  o.Extensions = {".c"};
  Result<Stats> r = processFiles(o, io);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "walk stopped");
  EXPECT_EQ(io.written().size(), 40u);
}

// Holds every read until the walk has ended: a walk that waited for a task
// would never end.
static_assert(std::forward_iterator<CompactStats::Iterator>);

TEST(ProcessRun, CompactStatsHoldEveryPathWhole) {
  // Paths of every length, past the end of many blocks, and some too long
  // to share one: each must come back whole, in order, after the arena has
  // handed its blocks on.
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 40000; ++i) {
    paths.push_back(std::string(i % 97, static_cast<char>('a' + i % 26)) +
                    std::to_string(i));
  }
  paths.insert(paths.begin() + 3, std::string(600 * 1024, 'L'));
  paths.insert(paths.begin() + 20000, std::string(300 * 1024, 'M'));
  paths.insert(paths.begin() + 1, "");
  PathArena arena;
  CompactStats held;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    CompactStatsBuilder::add(held, static_cast<Action>(i % 6),
                             arena.keep(paths[i]));
  }
  CompactStatsBuilder::adopt(held, arena.release());
  CompactStats moved = std::move(held);
  ASSERT_EQ(moved.size(), paths.size());
  std::size_t i = 0;
  for (const CompactStats::Entry e : moved) {
    ASSERT_EQ(e.Path, paths[i]) << i;
    ASSERT_EQ(e.Action, static_cast<Action>(i % 6)) << i;
    ++i;
  }
  const Stats expanded = moved.toStats();
  ASSERT_EQ(expanded.Operations.size(), paths.size());
  EXPECT_EQ(expanded.Operations[4].Path, paths[4]);
  EXPECT_EQ(expanded.Operations.back().Path, paths.back());
}

TEST(ConcurrencyRun, WalkNeverWaitsForTasks) {
  FakeIo io;
  io.files["h.txt"] = "H";
  for (int i = 0; i < 100; ++i) {
    io.addFile("f" + std::to_string(i) + ".c", i % 2 ? "H" : "x");
  }
  std::mutex m;
  std::condition_variable cv;
  bool walked = false;
  std::atomic<bool> timedOut{false};
  io.onRead = [&](const std::string& path) {
    if (path == "h.txt") {
      return;
    }
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return walked; })) {
      timedOut = true;
    }
  };
  io.afterWalk = [&] {
    std::lock_guard lock(m);
    walked = true;
    cv.notify_all();
  };
  Options o;
  o.LicensePath = "h.txt";
  o.Extensions = {".c"};
  o.Add = true;
  Result<Stats> r = processFilesWith(o, io, settings(4));
  EXPECT_FALSE(timedOut);
  ASSERT_TRUE(r) << r.error().message;
  auto ops = byPath(r.value());
  ASSERT_EQ(ops.size(), 100u);
  EXPECT_EQ(ops["f0.c"], Action::LicenseAdded);
  EXPECT_EQ(ops["f1.c"], Action::LicenseOk);
  EXPECT_EQ(io.written().size(), 50u);
}

// A worker keeps its results until it ends, and the run joins them: one
// worker gives them in the order of the walk, past the end of many of its
// blocks, and each failure's index leads back to its own operation.
TEST(ConcurrencyRun, ResultsOfOneWorkerComeInTheOrderOfTheWalk) {
  FakeIo io;
  io.files["h.txt"] = "H";
  constexpr std::size_t kFiles = 150'000;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kFiles; ++i) {
    paths.push_back("f" + std::to_string(i) + ".c");
    if (i % 9999 == 0) {
      io.entries.push_back(
          {paths.back(), std::nullopt, "denied " + paths.back()});
    } else {
      io.entries.push_back({paths.back(), FileInfo{EntryType::other}, {}});
    }
  }
  Options o;
  o.LicensePath = "h.txt";
  o.Extensions = {".c"};
  Result<Stats> r = processFilesWith(o, io, settings(1));
  ASSERT_TRUE(r) << r.error().message;
  const Stats& stats = r.value();
  ASSERT_EQ(stats.Operations.size(), kFiles);
  for (std::size_t i = 0; i < kFiles; ++i) {
    ASSERT_EQ(stats.Operations[i].Path, paths[i]) << i;
  }
  ASSERT_EQ(stats.Failures.size(), kFiles);
  for (std::size_t i = 0; i < kFiles; ++i) {
    ASSERT_EQ(stats.Failures[i].Operation, i);
    ASSERT_EQ(stats.Failures[i].Reason,
              i % 9999 == 0 ? "denied " + paths[i] : "not a regular file")
        << i;
  }
}

// A result that cannot be kept for want of memory makes the run fail as a
// whole, on a worker or on the walking thread doing the work itself, and
// every other file is still done.
TEST(ConcurrencyRun, AResultThatCannotBeKeptFailsTheRun) {
  struct Case {
    const char* what;
    std::size_t workers;
    bool noThreads;
  };
  const Case cases[] = {
      {"one worker", 1, false},
      {"three workers", 3, false},
      {"no thread to be had", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure = testing::runInChild(
        [&]() -> std::string {
          if (c.noThreads) {
            if (std::string refused = testing::forbidThreads();
                !refused.empty()) {
              return refused;
            }
          }
          FakeIo io;
          io.files["h.txt"] = "H";
          for (int i = 0; i < 40; ++i) {
            io.addFile("f" + std::to_string(i) + ".c", "x");
          }
          Options o = addReplace(true, false);
          o.LicensePath = "h.txt";
          o.Extensions = {".c"};
          RunSettings s = settings(c.workers);
          std::atomic<int> kept{0};
          s.beforeKeeping = [&] {
            if (kept.fetch_add(1) == 17) {
              throw std::bad_alloc();
            }
          };
          Result<Stats> r = processFilesWith(o, io, s);
          if (r) {
            return "the run succeeded";
          }
          if (r.error().message != "cannot allocate memory") {
            return "wrong error: " + r.error().message;
          }
          if (kept != 40 || io.written().size() != 40) {
            return "files left undone";
          }
          return "";
        },
        c.noThreads ? testing::ChildUser::unprivileged
                    : testing::ChildUser::same);
    if (failure.rfind("SKIP ", 0) == 0) {
      GTEST_SKIP() << failure.substr(5);
    }
    EXPECT_EQ(failure, "");
  }
}

// With no thread to be had, the walking thread does the work itself and its
// results still make the run's outcome. RLIMIT_NPROC binds no root process,
// hence the unprivileged child.
TEST(ConcurrencyRun, NoThreadsMeansTheWalkDoesTheWork) {
  const std::string failure = testing::runInChild(
      []() -> std::string {
        if (std::string refused = testing::forbidThreads(); !refused.empty()) {
          return refused;
        }
        FakeIo io;
        io.files["h.txt"] = "H";
        for (int i = 0; i < 40; ++i) {
          io.addFile("f" + std::to_string(i) + ".c", i % 2 ? "H" : "x");
        }
        Options o = addReplace(true, false);
        o.LicensePath = "h.txt";
        o.Extensions = {".c"};
        Result<Stats> r = processFilesWith(o, io, settings(4));
        if (!r || r.value().Operations.size() != 40) {
          return "results missing";
        }
        std::size_t added = 0;
        for (const Operation& op : r.value().Operations) {
          added += op.Action == Action::LicenseAdded;
        }
        if (added != 20 || io.written().size() != 20) {
          return "wrong outcomes: " + std::to_string(added) + " added";
        }
        return "";
      },
      testing::ChildUser::unprivileged);
  if (failure.rfind("SKIP ", 0) == 0) {
    GTEST_SKIP() << failure.substr(5);
  }
  EXPECT_EQ(failure, "");
}

// The pool itself: a failed start leaves no worker, and every task is done
// on the submitting thread, in order.
TEST(ConcurrencyPool, FailedStartRunsTasksInline) {
  const std::string failure = testing::runInChild(
      []() -> std::string {
        if (!testing::limitResource(RLIMIT_NPROC, 0)) {
          return "setrlimit failed";
        }
        struct State {
          std::vector<int> done;
        };
        const std::thread::id self = std::this_thread::get_id();
        bool elsewhere = false;
        bool finished = false;
        std::size_t workers = 0;
        std::vector<int> inlineDone;
        {
          WorkerPool<int, State> pool(
              3,
              [&](std::span<int> tasks, State& state) {
                elsewhere |= std::this_thread::get_id() != self;
                state.done.insert(state.done.end(), tasks.begin(), tasks.end());
              },
              [&](State&) { finished = true; });
          for (int i = 0; i < 50; ++i) {
            pool.submit(i);
          }
          pool.close();
          workers = pool.workers();
          inlineDone = pool.inlineState().done;
        }
        if (workers != 0) {
          return "SKIP threads still start under RLIMIT_NPROC 0";
        }
        std::vector<int> want(50);
        std::iota(want.begin(), want.end(), 0);
        if (elsewhere || finished || inlineDone != want) {
          return "tasks not done inline in order";
        }
        return "";
      },
      testing::ChildUser::unprivileged);
  if (failure.rfind("SKIP ", 0) == 0) {
    GTEST_SKIP() << failure.substr(5);
  }
  EXPECT_EQ(failure, "");
}

// The submitting thread hands tasks over in batches of 64: until a batch is
// full it starts no worker (nor wakes one). A worker takes up to 8 tasks at
// a time while others wait behind them. The one worker here is held in its
// first call until every task is queued, so each share it takes is known.
TEST(ConcurrencyPool, TasksGoInBatchesAndAreTakenSeveralAtATime) {
  struct State {};
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  std::vector<std::size_t> spans;  // the worker's only
  WorkerPool<int, State> pool(
      1,
      [&](std::span<int> tasks, State&) {
        spans.push_back(tasks.size());
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
      },
      [](State&) {});
  for (int i = 0; i < 63; ++i) {
    pool.submit(i);
  }
  EXPECT_EQ(pool.workers(), 0u);
  pool.submit(63);
  EXPECT_EQ(pool.workers(), 1u);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  for (int i = 64; i < 200; ++i) {
    pool.submit(i);
  }
  {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  ASSERT_TRUE(pool.close());
  EXPECT_EQ(std::accumulate(spans.begin(), spans.end(), std::size_t{0}), 200u);
  // 184 tasks wait behind the first 8: shares of 8 while 16 are left.
  ASSERT_GE(spans.size(), 23u);
  for (std::size_t i = 0; i < 23; ++i) {
    EXPECT_EQ(spans[i], 8u) << i;
  }
}

}  // namespace
}  // namespace quillmark::process
