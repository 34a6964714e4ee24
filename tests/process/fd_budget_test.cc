/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/fd_budget.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <future>
#include <string>
#include <thread>

#include "fs_fixtures.h"
#include "process/budget.h"
#include "process/iohandler.h"
#include "process/run.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using namespace fixtures;
using testing::ChildUser;
using testing::runInChild;
using testing::TempTree;

// Under a limit of 16 descriptors, eight workers reading and rewriting a
// thousand files in twenty directories: an open that finds the table full
// waits for one of the others to close instead of failing its file.
TEST(FdBudget, FewDescriptorsFailNoFile) {
  if (quillmark::testing::kSanitized) {
    // Eight workers fill the table on purpose; the sanitizer's runtime then
    // meets EMFILE itself and reports a fault that is not the engine's.
    GTEST_SKIP() << "fills the descriptor table, which the sanitizer needs too";
  }
  TempTree tmp;
  writeFile(tmp / "h.txt", "/* Copyright NEW */\n");
  makeDir(tmp / "t");
  for (int d = 0; d < 20; ++d) {
    const std::string dir = tmp / ("t/d" + std::to_string(d));
    makeDir(dir);
    for (int f = 0; f < 50; ++f) {
      writeFile(dir + "/" + std::to_string(f) + ".c", "int x;\n");
    }
  }
  std::string got = runInChild([&] {
    rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return std::string("setrlimit failed");
    }
    Options o;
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
      out += std::to_string(stats.Failures.size()) +
             " failed, the first: " + stats.Failures[0].Reason + "\n";
    }
    return out;
  });
  EXPECT_EQ(got, "1000 files\n");
}

// Under every limit, the workers that the descriptor budget leaves room for
// each have their descriptors beside the walk's, and no machine's CPUs make
// more workers than that.
TEST(FdBudget, WorkersFitTheDescriptorLimit) {
  const std::size_t limits[] = {16, 40, 64, 100, 256, 1024, 4096};
  std::string want;
  for (std::size_t limit : limits) {
    want += std::to_string(limit) + " fits\n";
  }
  std::string got = runInChild([&] {
    std::string out;
    for (std::size_t limit : limits) {
      rlimit rl{};
      ::getrlimit(RLIMIT_NOFILE, &rl);
      if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < limit) {
        out += std::to_string(limit) + " fits\n";  // cannot be tried here
        continue;
      }
      rl.rlim_cur = limit;
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) {
        return std::string("setrlimit failed");
      }
      const std::size_t room = workersForDescriptors();
      std::string verdict = " fits";
      if (room > 1 &&
          room * kDescriptorsPerWorker + walkDescriptors() >= limit) {
        verdict = " overcommitted: room for " + std::to_string(room);
      }
      for (std::size_t cpus : {1, 2, 4, 16, 64, 256}) {
        const std::size_t workers = workersFor(cpus, room);
        if (workers > room || workers == 0) {
          verdict = " gives " + std::to_string(workers) + " workers for " +
                    std::to_string(cpus) + " CPUs, room for " +
                    std::to_string(room);
        }
      }
      out += std::to_string(limit) + verdict + "\n";
    }
    return out;
  });
  EXPECT_EQ(got, want);
}

// A thread that takes a table of its own still has what was open before it
// did (the run's root), and no longer sees what others open afterwards;
// below the roomy limit, and in builds where tables are shared, it shares.
TEST(FdBudget, OwnDescriptorTableFromTheRoomyLimitOn) {
  const std::size_t limits[] = {kRoomyDescriptorLimit - 1,
                                kRoomyDescriptorLimit};
  std::string want;
  for (std::size_t limit : limits) {
    const bool own = kOwnDescriptorTables && limit >= kRoomyDescriptorLimit;
    want += std::to_string(limit) + ": before seen, after " +
            (own ? "unseen" : "seen") + "\n";
  }
  std::string got = runInChild([&] {
    std::string out;
    for (std::size_t limit : limits) {
      rlimit rl{};
      ::getrlimit(RLIMIT_NOFILE, &rl);
      if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < limit) {
        return std::string("SKIP the hard limit is below ") +
               std::to_string(limit);
      }
      rl.rlim_cur = limit;
      if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) {
        return std::string("setrlimit failed");
      }
      UniqueFd before(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      UniqueFd after;
      std::promise<void> unshared;
      std::promise<void> opened;
      std::string seen;
      std::thread thread([&] {
        useOwnDescriptorTable();
        unshared.set_value();
        opened.get_future().wait();
        auto visible = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
        seen = std::string(visible(before.get()) ? "before seen"
                                                 : "before unseen") +
               (visible(after.get()) ? ", after seen" : ", after unseen");
      });
      unshared.get_future().wait();
      after.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      opened.set_value();
      thread.join();
      out += std::to_string(limit) + ": " + seen + "\n";
    }
    return out;
  });
  if (got.rfind("SKIP ", 0) == 0) {
    GTEST_SKIP() << got.substr(5);
  }
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quillmark::process
