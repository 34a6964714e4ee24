/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/print.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "expected_texts.h"
#include "process/path_arena.h"

namespace quillmark {
namespace {

using process::Action;

// Runs `f` against a string output with colour on or off.
template <class F>
std::string capture(bool colour, F f) {
  StringOutput out;
  Palette palette(colour);
  Console console{out, palette};
  f(console);
  return out.text();
}

TEST(Print, Renderers) {
  Palette on(true), off(false);
  EXPECT_EQ(on.okRender("3"), "\x1b[32m3\x1b[0m");
  EXPECT_EQ(on.infoRender("src"), "\x1b[34msrc\x1b[0m");
  EXPECT_EQ(on.warningRender("x"), "\x1b[33mx\x1b[0m");
  EXPECT_EQ(on.errorRender(""), "\x1b[31m\x1b[0m");
  EXPECT_EQ(on.warningStyle("w\n"), "\x1b[97;41mw\n\x1b[0m");
  // With colour on the text is wrapped as it is.
  EXPECT_EQ(on.okRender("a\x1b[1mb"), "\x1b[32ma\x1b[1mb\x1b[0m");

  struct Case {
    std::string_view in, want;
  };
  // clang-format off
  const Case stripped[] = {
      {"plain %s {} \\ text", "plain %s {} \\ text"},
      {"a\x1b[31mb\x1b[0mc", "abc"},
      {"\x1b[1;4;?m\x1b[97;41mx", "x"},
      {"\x1b[m\x1b[31", "\x1b[m\x1b[31"},  // no parameter, or no final m
      {"\x1b[3xm\x1b(0m\x1b", "\x1b[3xm\x1b(0m\x1b"},
      {"\x1b\x1b[2mz", "\x1bz"},
  };
  // clang-format on
  for (const Case& c : stripped) {
    EXPECT_EQ(off.errorRender(c.in), c.want) << c.in;
    EXPECT_EQ(off.warningStyle(c.in), c.want) << c.in;
  }
}

TEST(Print, ColourDecision) {
  struct Case {
    const char *term, *conEmu, *ansicon;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"dumb", "on", "", false},
      {"xterm", nullptr, nullptr, true},
      {"my-xterm-256color", nullptr, nullptr, true},
      {"XTERM", nullptr, nullptr, false},
      {"screen-256color", nullptr, nullptr, true},
      {"screen", nullptr, nullptr, false},
      {"rxvt-unicode-256color", nullptr, nullptr, true},
      {"rxvt-unicode", nullptr, nullptr, false},
      {"", "ON", nullptr, true},
      {nullptr, nullptr, "1", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(colourFromEnvironment(c.term, c.conEmu, c.ansicon), c.want)
        << (c.term ? c.term : "(unset)");
  }
}

TEST(Print, SummaryAndWarnings) {
  process::Stats stats;
  stats.Operations = {
      {Action::LicenseOk, "a"},      {Action::OperationError, "e"},
      {Action::LicenseAdded, "b"},   {Action::LicenseOk, "c"},
      {Action::SkippedReplace, "d"}, {Action::LicenseOk, "f"},
      {Action::SkippedAdd, "g"},     {Action::SkippedAdd, "h"},
      {static_cast<Action>(9), "x"}};
  process::Options options;
  auto summary = [&](const Console& c) {
    printStats(false, stats, options, c);
  };
  for (bool colour : {false, true}) {
    EXPECT_EQ(capture(colour, summary),
              testing::summaryLine(colour, 3, 0, 1) +
                  testing::warningLines(colour, 2, 1, 1));
  }

  // Nothing selected: three zero counts and no warning.
  process::Stats empty;
  EXPECT_EQ(
      capture(false,
              [&](const Console& c) { printStats(false, empty, options, c); }),
      "0 licenses ok, 0 licenses replaced, 0 licenses added\n");
}

TEST(Print, WarningsEachAlone) {
  auto warn = [](std::int64_t r, std::int64_t a, std::int64_t e) {
    return capture(false, [&](const Console& c) { printWarnings(r, a, e, c); });
  };
  EXPECT_EQ(warn(0, 0, 0), "");
  EXPECT_EQ(warn(4, 0, 0),
            "[!] 4 files had a different license but were not changed as the "
            "-r (replace) option was not supplied.\n");
  EXPECT_EQ(warn(0, 12, 0),
            "[!] 12 files had no license but were not changed as the -a (add) "
            "option was not supplied.\n");
  EXPECT_EQ(warn(0, 0, 7), "[!] There where 7 errors.\n");
}

// The two runs over the sample tree, as the engine returns them.
struct SampleRun {
  process::Stats stats;
  process::Options options;
};

SampleRun rewriteRun() {
  SampleRun e;
  e.options.Add = e.options.Replace = true;
  e.options.Path = "src";
  e.options.LicensePath = "header.txt";
  e.options.Extensions = {".c", ".h"};
  e.options.IgnorePaths = {"vendor", "build/tmp"};
  e.stats.Operations = {{Action::LicenseOk, "src/app.c"},
                        {Action::LicenseAdded, "src/io/buffer.h"},
                        {Action::LicenseReplaced, "src/legacy.c"},
                        {Action::LicenseOk, "src/io/buffer.c"},
                        {Action::OperationError, "src/locked.h"}};
  e.stats.ElapsedMs = 12;
  return e;
}

SampleRun checkRun() {
  SampleRun e;
  e.options.Path = "src";
  e.options.LicensePath = "header.txt";
  e.options.Extensions = {".c", ".h"};
  e.stats.Operations = {{Action::LicenseOk, "src/app.c"},
                        {Action::SkippedAdd, "src/io/buffer.h"},
                        {Action::SkippedReplace, "src/legacy.c"},
                        {Action::LicenseOk, "src/io/buffer.c"},
                        {Action::OperationError, "src/locked.h"}};
  e.stats.ElapsedMs = 9;
  return e;
}

// The same run held as the front end holds it.
process::CompactStats compact(const process::Stats& stats) {
  process::PathArena paths;
  process::CompactStats held;
  for (const process::Operation& op : stats.Operations) {
    process::CompactStatsBuilder::add(held, op.Action, paths.keep(op.Path));
  }
  process::CompactStatsBuilder::adopt(held, paths.release());
  held.ElapsedMs = stats.ElapsedMs;
  held.Failures = stats.Failures;
  return held;
}

// The report of the run, which must not depend on how the run is held.
std::string report(bool colour, const SampleRun& e) {
  const std::string text = capture(colour, [&](const Console& c) {
    printStats(true, e.stats, e.options, c);
  });
  const process::CompactStats held = compact(e.stats);
  EXPECT_EQ(
      capture(colour,
              [&](const Console& c) { printStats(true, held, e.options, c); }),
      text);
  return text;
}

TEST(Print, VerboseReportsOfTheSampleRuns) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "plain");
    EXPECT_EQ(report(colour, rewriteRun()),
              testing::rewriteRunReport(colour, "12ms"));
    EXPECT_EQ(report(colour, checkRun()),
              testing::checkRunReport(colour, "9ms"));
  }
}

TEST(Print, VerboseEmptyRunAndOddPaths) {
  SampleRun e;
  e.options.Path = "100% {x}\\";
  e.options.LicensePath = "%d%s%v{}";
  e.options.Extensions = {};
  EXPECT_EQ(report(false, e),
            "files:\n"
            "options:\n"
            "  project_path: 100% {x}\\\n"
            "  extensions:\n"
            "  flags:\n"
            "  license_header: %d%s%v{}\n"
            "totals:\n"
            "  elapsed_time: 0ms\n");

  // Items keep the order of the operations, duplicates included.
  SampleRun odd;
  odd.options.Path = ".";
  odd.options.LicensePath = "h";
  odd.options.Replace = true;
  odd.options.Extensions = {".%s"};
  odd.stats.Operations = {{Action::LicenseAdded, "z/%n%s.c"},
                          {Action::LicenseAdded, "a/{0}\\b.c"},
                          {Action::LicenseAdded, "z/%n%s.c"}};
  odd.stats.ElapsedMs = 1234567890123;
  EXPECT_EQ(report(false, odd),
            "files:\n"
            "  license_added:\n"
            "    - z/%n%s.c\n"
            "    - a/{0}\\b.c\n"
            "    - z/%n%s.c\n"
            "options:\n"
            "  project_path: .\n"
            "  extensions:\n"
            "    - .%s\n"
            "  flags:\n"
            "    - replace\n"
            "  license_header: h\n"
            "totals:\n"
            "  license_added: 3 files\n"
            "  elapsed_time: 1234567890123ms\n");
}

TEST(Print, FdOutputKeepsOrderAcrossTheBuffer) {
  char name[] = "/tmp/quillmark_fdoutput_XXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  std::string want;
  {
    FdOutput out(fd);
    // Small pieces past one buffer, one piece larger than the buffer, and a
    // tail that only the final flush writes.
    for (int i = 0; i < 9000; ++i) {
      std::string line = "line " + std::to_string(i) + "\n";
      want += line;
      out.write(line);
    }
    std::string big(FdOutput::kBufferSize + 10, 'x');
    want += big;
    out.write(big);
    want += "end\n";
    out.write("end\n");
  }
  std::string got;
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got, want);
}

// Reads a descriptor's file from its start.
std::string readBack(int fd) {
  std::string got;
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  char buf[65536];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(got.size()))) >
         0) {
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// The file is written back behind the output while it goes on writing: a
// report three steps long, its first bytes still in the buffer when the
// writeback begins, into a new file, after what a file already holds (an
// append) and over the middle of an older content. Not one byte may move.
TEST(FdOutputConcurrency, WritebackBehindKeepsEveryByte) {
  const struct {
    const char* name;
    std::string before;
    bool append;
    off_t at;
  } cases[] = {
      {"new file", "", false, 0},
      {"appended", std::string(1000, 'o'), true, 0},
      {"over an older content", std::string(1000, 'o'), false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char name[] = "/tmp/quillmark_behind_XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    ASSERT_EQ(::write(fd, c.before.data(), c.before.size()),
              static_cast<ssize_t>(c.before.size()));
    if (c.append) {
      ASSERT_EQ(::fcntl(fd, F_SETFL, O_APPEND), 0);
    }
    ASSERT_EQ(::lseek(fd, c.at, SEEK_SET), c.at);
    std::string written;
    {
      FdOutput out(fd);
      out.write("first, still buffered\n");
      written += "first, still buffered\n";
      WritebackBehind behind(out);
      std::size_t i = 0;
      while (written.size() < 3 * WritebackBehind::kStepBytes + 12345) {
        std::string line(i % 300, static_cast<char>('a' + i % 26));
        ++i;
        line += '\n';
        out.write(line);
        written += line;
      }
      out.flush();
    }
    std::string want = c.before;
    if (c.append) {
      want += written;
    } else {
      want.replace(static_cast<std::size_t>(c.at), written.size(), written);
    }
    EXPECT_EQ(readBack(fd), want);
    ::close(fd);
  }
}

// A report large enough to be made on several threads: every outcome but
// one, in runs and alone, short and long paths, paths with colour sequences
// in them, an outcome whose only file comes last. It must be the report
// that the file section's lists, printed one by one, give.
TEST(PrintConcurrency, LargeReportIsTheOneMadeOnOneThread) {
  SampleRun e;
  e.options.Path = "tree";
  e.options.LicensePath = "h.txt";
  e.options.Extensions = {".c"};
  Paths lists[6];
  std::uint64_t seed = 42;
  auto next = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 33;
  };
  constexpr Action kMost[] = {Action::LicenseOk, Action::SkippedAdd,
                              Action::SkippedReplace, Action::LicenseAdded,
                              Action::OperationError};
  for (int i = 0; i < 200'000; ++i) {
    const Action action = i % 1000 < 600 ? Action::LicenseOk
                                          : kMost[next() % 5];
    std::string path = "tree/d" + std::to_string(next() % 97) + "/f" +
                       std::to_string(i) + ".c";
    if (next() % 500 == 0) {
      path.insert(5, "\x1b[31mred\x1b[0m/");
    }
    if (next() % 2000 == 0) {
      path.insert(5, std::string(5000, 'x') + "/");
    }
    e.stats.Operations.push_back({action, path});
  }
  e.stats.Operations.push_back({Action::LicenseReplaced, "tree/last.c"});
  auto list = [&](Action a) -> Paths& { return lists[static_cast<int>(a)]; };
  auto n = [&](Action a) { return static_cast<std::int64_t>(list(a).size()); };
  for (const process::Operation& op : e.stats.Operations) {
    list(op.Action).push_back(op.Path);
  }
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "plain");
    const std::string want = capture(colour, [&](const Console& c) {
      printProcessedFiles(
          list(Action::LicenseOk), list(Action::LicenseReplaced),
          list(Action::LicenseAdded), list(Action::SkippedReplace),
          list(Action::SkippedAdd), list(Action::OperationError), c);
      printProcessOptions(e.options, c);
      printTotals(n(Action::LicenseOk), n(Action::LicenseReplaced),
                  n(Action::LicenseAdded), n(Action::SkippedReplace),
                  n(Action::SkippedAdd), n(Action::OperationError), 0, c);
      printWarnings(n(Action::SkippedReplace), n(Action::SkippedAdd),
                    n(Action::OperationError), c);
    });
    ASSERT_GT(want.size(), 4u << 20);  // past the size made on one thread
    EXPECT_EQ(report(colour, e), want);
  }
}

}  // namespace
}  // namespace quillmark
