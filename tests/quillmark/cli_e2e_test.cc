/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// End-to-end runs of the built binary: what it writes to standard output and
// standard error, its exit status, and the files it leaves on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing::plainEnv;
using testing::runBinary;
using testing::RunOutput;
using testing::RunRequest;

using testing::TempTree;

const std::string kUsage = testing::expectedUsage();

const std::string kHeader = testing::kSampleHeader;
const std::string kTrimmedHeader = kHeader.substr(0, kHeader.size() - 1);

void writeSampleTree(const TempTree& t) {
  for (const auto& [path, content] : testing::sampleTree()) {
    t.write(path, content);
  }
}

RunOutput run(std::vector<std::string> args, std::string cwd = "",
              std::vector<std::string> env = plainEnv()) {
  RunRequest request;
  request.args = std::move(args);
  request.env = std::move(env);
  request.cwd = std::move(cwd);
  return runBinary(request);
}

// The text of a fatal line, or "(no fatal line)" when `err` is not exactly
// one line stamped with a local date and time ("YYYY/MM/DD HH:MM:SS ").
std::string fatalText(const std::string& err) {
  constexpr std::string_view kStamp = "dddd/dd/dd dd:dd:dd ";
  bool ok = err.size() > kStamp.size() && err.back() == '\n' &&
            err.find('\n') == err.size() - 1;
  for (std::size_t i = 0; ok && i < kStamp.size(); ++i) {
    ok = kStamp[i] == 'd' ? std::isdigit(static_cast<unsigned char>(err[i]))
                          : err[i] == kStamp[i];
  }
  return ok ? err.substr(kStamp.size(), err.size() - kStamp.size() - 1)
            : "(no fatal line)";
}

TEST(CliEndToEnd, ParserExits) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: usage alone
  };
  // clang-format off
  const Case cases[] = {
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"-x", "h", "s", "c"}, "flag provided but not defined: -x\n"},
      {{"-version", "--nope=1"}, "flag provided but not defined: -nope\n"},
      {{"-a", "-i"}, "flag needs an argument: -i\n"},
      {{"-a=yes"}, "invalid boolean value \"yes\" for -a: parse error\n"},
      {{"---a"}, "bad flag syntax: ---a\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunOutput r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.message + kUsage) << c.args[0];
  }
}

TEST(CliEndToEnd, FatalLines) {
  TempTree t;
  t.write("src/a.c", "int a;\n");
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {{}, "Missing arguments, please see documentation"},
      {{"-a", "-r", "header.txt", "src"}, "Missing arguments, please see documentation"},
      {{"missing.txt", "src", "c"}, "open missing.txt: no such file or directory"},
      // An empty path names no file, not the working directory.
      {{"", "src", "c"}, "open : no such file or directory"},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunOutput r = run(c.args, t.root());
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_EQ(fatalText(r.err), c.text) << r.err;
  }
  EXPECT_EQ(t.read("src/a.c"), "int a;\n");
}

TEST(CliEndToEnd, VersionRunsNothing) {
  TempTree t;
  writeSampleTree(t);
  // clang-format off
  const std::vector<std::string> cases[] = {
      {"-version"},
      {"-a", "-r", "-version", "header.txt", "src", "c", "h"},
  };
  // clang-format on
  for (const auto& args : cases) {
    RunOutput r = run(args, t.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "version: v1.2.0\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(t.read("src/io/buffer.h"), "#pragma once\nint buffer;\n");
  EXPECT_EQ(t.read("src/legacy.c").substr(0, 20), "/*\n * Copyright 1998");
}

TEST(CliEndToEnd, SummaryAndColourDecision) {
  TempTree t;
  t.write("header.txt", kHeader);
  t.write("src/ok.c", kHeader + "int ok;\n");
  t.write("src/none.c", "int none;\n");
  t.write("src/other.c", "/* License: other */\nint other;\n");
  const std::string plain = testing::summaryLine(false, 1, 0, 0) +
                            testing::warningLines(false, 1, 1, 0);
  const std::string coloured = testing::summaryLine(true, 1, 0, 0) +
                               testing::warningLines(true, 1, 1, 0);
  struct Case {
    std::vector<std::string> env;
    bool colour;
  };
  // clang-format off
  const Case cases[] = {
      {{}, false},
      {{"TERM=dumb"}, false},
      {{"TERM=xterm-256color"}, true},
      {{"TERM=screen-256color"}, true},
      {{"TERM=screen"}, false},
      {{"ConEmuANSI=ON"}, true},
      {{"ConEmuANSI=on"}, false},
      {{"ANSICON=1"}, true},
      {{"ANSICON="}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunOutput r = run({"header.txt", "src", "c"}, t.root(), c.env);
    std::string what = ::testing::PrintToString(c.env);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.out, c.colour ? coloured : plain) << what;
  }
}

// Sorts each run of item lines in the file section: the run collects
// outcomes as the tasks finish, so their order within a list may vary.
// Replaces the elapsed time, which varies too.
std::string normalise(const std::string& report) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = std::min(report.find('\n', at), report.size() - 1);
    lines.push_back(report.substr(at, end + 1 - at));
    at = end + 1;
  }
  auto optionsAt = std::find(lines.begin(), lines.end(), "options:\n");
  for (auto it = lines.begin(); it != optionsAt;) {
    auto end = std::find_if(it, optionsAt, [](const std::string& l) {
      return l.find("    - ") == std::string::npos;
    });
    std::sort(it, end);
    it = end == optionsAt ? end : end + 1;
  }
  // The elapsed time varies: keep its line's shape, not its number.
  std::string out;
  for (std::string l : lines) {
    constexpr std::string_view kKey = "  elapsed_time: ";
    if (l.starts_with(kKey)) {
      std::size_t ms = l.rfind("ms");
      std::size_t digits = ms;
      while (digits > 0 && digits != std::string::npos &&
             std::isdigit(static_cast<unsigned char>(l[digits - 1]))) {
        --digits;
      }
      if (ms != std::string::npos && digits < ms) {
        l.replace(digits, ms - digits, "N");
      }
    }
    out += l;
  }
  return out;
}

// The two sample runs, the file that cannot be read among them. Root reads
// anything, so the binary runs without its powers.
class VerboseReports : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSampleTree(tree_);
    tree_.handToUnprivileged();
    ::chmod(tree_.path("src/locked.h").c_str(), 0);
  }

  RunOutput runUnprivileged(std::vector<std::string> args,
                            std::vector<std::string> env) {
    RunRequest request;
    request.args = std::move(args);
    request.env = std::move(env);
    request.cwd = tree_.root();
    request.user = testing::ChildUser::unprivileged;
    return runBinary(request);
  }

  TempTree tree_;
};

TEST_F(VerboseReports, PlainReportsAndFilesOnDisk) {
  // The check run looks at the tree; the rewrite run then changes it.
  RunOutput check =
      runUnprivileged({"-v", "header.txt", "src", "c", "h"}, plainEnv());
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(normalise(check.out), testing::checkRunReport(false, "Nms"))
      << check.out;
  EXPECT_EQ(tree_.read("src/io/buffer.h"), "#pragma once\nint buffer;\n");

  RunOutput rewrite =
      runUnprivileged({"-v", "-a", "-r", "-i", "vendor,build/tmp", "header.txt",
                       "src", "c", "h"},
                      plainEnv());
  EXPECT_EQ(rewrite.status, 0);
  EXPECT_EQ(rewrite.err, "");
  EXPECT_EQ(normalise(rewrite.out), testing::rewriteRunReport(false, "Nms"))
      << rewrite.out;
  EXPECT_EQ(tree_.read("src/io/buffer.h"),
            kTrimmedHeader + "\n\n#pragma once\nint buffer;\n");
  EXPECT_EQ(tree_.read("src/legacy.c"), kTrimmedHeader + "\n\nint legacy;\n");
}

TEST_F(VerboseReports, ColouredReport) {
  RunOutput r = runUnprivileged({"-v", "header.txt", "src", "c", "h"},
                                testing::colourEnv());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(normalise(r.out), testing::checkRunReport(true, "Nms")) << r.out;
}

// A reader that stops after one line ends the run through the broken-pipe
// signal, even when the shell that started it ignores that signal.
TEST(CliEndToEnd, ClosedPipeEndsTheRun) {
  TempTree t;
  t.write("header.txt", kHeader);
  fs::create_directories(t.path("src"));
  for (int i = 0; i < 20000; ++i) {
    std::ofstream(t.path("src/f" + std::to_string(i) + ".c"));
  }
  std::string command = "cd '" + t.root() +
                        "' && trap '' PIPE && { env -i TERM=dumb '" +
                        testing::binaryPath() +
                        "' -v header.txt src c; echo $? > status; } | "
                        "head -n 1 > first";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(t.read("first"), "files:\n");
  EXPECT_EQ(t.read("status"), "141\n");
}

}  // namespace
}  // namespace quillmark
