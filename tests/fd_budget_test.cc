/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/fd_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "fs_fixtures.h"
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

}  // namespace
}  // namespace quillmark::process
