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

#include "expected_usage.h"
#include "run_binary.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using testing::plainEnv;
using testing::RunOutput;
using testing::RunRequest;
using testing::runBinary;

// Serves as both uid and gid when giveToNobody hands over a tree.
constexpr uid_t kNobody = 65534;

const std::string kUsage = testing::expectedUsage();

const std::string kHeader =
    "/*\n * Copyright (c) 2024 Quill Authors\n * SPDX-License-Identifier: MIT\n"
    " */\n";
// The header without its final LF. The rewrite checks append "\n\n" to it, which stands for the
// end of the header's last line and one blank line.
const std::string kTrimmedHeader = kHeader.substr(0, kHeader.size() - 1);

// A temporary directory, removed with everything below it.
class TempTree {
 public:
  TempTree() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. It
    // creates the directory with mode 0700; the chmod to 0755 lets the unprivileged user enter and
    // list it.
    char name[] = "/tmp/quillmark_e2e_XXXXXX";
    root_ = ::mkdtemp(name);
    ::chmod(root_.c_str(), 0755);
  }
  ~TempTree() {
    // With an error code, remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void write(const std::string& rel, const std::string& content) const {
    // Parents are made first, because opening a stream does not create directories. The unnamed
    // stream closes at the end of its statement, so the content is in place before a run starts.
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  // A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
  // that the file exists.
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Hands the whole tree to the unprivileged user the runs use.
  void giveToNobody() const {
    ::lchown(root_.c_str(), kNobody, kNobody);
    // The iterator does not yield the root itself, hence the separate call above. lchown changes a
    // symbolic link rather than the file it points to.
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      ::lchown(e.path().c_str(), kNobody, kNobody);
    }
  }

 private:
  // The destructor removes this path, so a copy of the object would delete the tree while the
  // first is still in use. Pass it by reference, as writeExampleTree does.
  std::string root_;
};

// The tree of the verbose report's worked examples, before any rewrite.
void writeExampleTree(const TempTree& t) {
  // Two files carry the header, buffer.h has no license and legacy.c has a different one. locked.h
  // becomes the error case only once VerboseExamples takes away its permissions.
  t.write("header.txt", kHeader);
  t.write("src/app.c", kHeader + "\nint main(void) { return 0; }\n");
  t.write("src/io/buffer.c", kHeader + "\n#include \"buffer.h\"\n");
  t.write("src/io/buffer.h", "#pragma once\nint buffer;\n");
  t.write("src/legacy.c",
          "/*\n * Copyright 1998 Someone Else, all rights reserved\n */\n\n"
          "int legacy;\n");
  t.write("src/locked.h", "int locked;\n");
}

// Runs as the tests' own user; runAsNobody is the counterpart that asks for the unprivileged one.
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
  // A 'd' stands for any digit, and every other character must match itself.
  constexpr std::string_view kStamp = "dddd/dd/dd dd:dd:dd ";
  // The length is tested first, so back() is not called on an empty string and the loop below
  // stays within `err`. The first LF must also be the last character, which rules out a second
  // line.
  bool ok = err.size() > kStamp.size() && err.back() == '\n' &&
            err.find('\n') == err.size() - 1;
  for (std::size_t i = 0; ok && i < kStamp.size(); ++i) {
    ok = kStamp[i] == 'd' ? std::isdigit(static_cast<unsigned char>(err[i]))
                          : err[i] == kStamp[i];
  }
  // Cuts the 20 characters of the stamp and the final LF: a line of 25 characters leaves a text of
  // 4.
  return ok ? err.substr(kStamp.size(), err.size() - kStamp.size() - 1)
            : "(no fatal line)";
}

TEST(CliEndToEnd, ParserExits) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: usage alone
  };
  // Two cases put a valid flag before the bad one: -version does not win over an unknown flag
  // after it, and -i fails for lack of a value although -a was fine. The unknown flag is reported
  // with one dash and without its value.
  const Case cases[] = {
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"-x", "h", "s", "c"}, "flag provided but not defined: -x\n"},
      {{"-version", "--nope=1"}, "flag provided but not defined: -nope\n"},
      {{"-a", "-i"}, "flag needs an argument: -i\n"},
      {{"-a=yes"}, "invalid boolean value \"yes\" for -a: parse error\n"},
      {{"---a"}, "bad flag syntax: ---a\n"},
  };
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
  // The second case has flags but only two positional arguments, so it fails on their number
  // before the absent header.txt matters. The third has enough arguments and fails on opening the
  // header.
  const Case cases[] = {
      {{}, "Missing arguments, please see documentation"},
      {{"-a", "-r", "header.txt", "src"},
       "Missing arguments, please see documentation"},
      {{"missing.txt", "src", "c"},
       "open missing.txt: no such file or directory"},
  };
  for (const Case& c : cases) {
    RunOutput r = run(c.args, t.root());
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_EQ(fatalText(r.err), c.text) << r.err;
  }
  // No failed run may have touched the source, not even the one given -a and -r.
  EXPECT_EQ(t.read("src/a.c"), "int a;\n");
}

TEST(CliEndToEnd, VersionRunsNothing) {
  TempTree t;
  writeExampleTree(t);
  // The second case is a complete command that would otherwise rewrite buffer.h and legacy.c, so
  // the reads at the end show that -version stopped the work.
  const std::vector<std::string> cases[] = {
      {"-version"},
      {"-a", "-r", "-version", "header.txt", "src", "c", "h"},
  };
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
  const std::string plain =
      "1 licenses ok, 0 licenses replaced, 0 licenses added\n"
      "[!] 1 files had no license but were not changed as the -a (add) "
      "option was not supplied.\n"
      "[!] 1 files had a different license but were not changed as the -r "
      "(replace) option was not supplied.\n";
  // In the first line only the numbers are coloured. In a warning the colour spans the whole line
  // including its LF, so the reset comes after the line break.
  const std::string coloured =
      "\x1b[32m1\x1b[0m licenses ok, \x1b[33m0\x1b[0m licenses replaced, "
      "\x1b[31m0\x1b[0m licenses added\n"
      "\x1b[97;41m[!] 1 files had no license but were not changed as the -a "
      "(add) option was not supplied.\n\x1b[0m"
      "\x1b[97;41m[!] 1 files had a different license but were not changed "
      "as the -r (replace) option was not supplied.\n\x1b[0m";
  struct Case {
    std::vector<std::string> env;
    bool colour;
  };
  // These pin the exact rules: TERM=screen alone gives no colour but its 256color form does,
  // ConEmuANSI is compared with case, and ANSICON must not be empty.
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
  // Without -a and -r the runs change nothing, so one tree serves all the cases and the counts
  // stay the same.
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
    // `end` is the index of the line's last character. When the last line has no LF, find gives
    // npos and the minimum falls back to the end of the text.
    std::size_t end = std::min(report.find('\n', at), report.size() - 1);
    lines.push_back(report.substr(at, end + 1 - at));
    at = end + 1;
  }
  // Sorting stops here because the lists under the options have a fixed order: "vendor" must stay
  // before "build/tmp".
  auto optionsAt = std::find(lines.begin(), lines.end(), "options:\n");
  for (auto it = lines.begin(); it != optionsAt;) {
    // A run ends at the first line that is not an item. On a heading the run is empty, the sort
    // does nothing and the scan steps past it; at `optionsAt` it must not step further, or the
    // loop would miss its end.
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
      // Searching from the right finds the unit in coloured output too, where an escape sequence
      // follows it. The walk back over the digits then stops at a space or at the end of the
      // opening escape, so "12ms" becomes "Nms".
      std::size_t ms = l.rfind("ms");
      std::size_t digits = ms;
      while (digits > 0 && digits != std::string::npos &&
             std::isdigit(static_cast<unsigned char>(l[digits - 1]))) {
        --digits;
      }
      // A line without a number before "ms" is left alone, so a malformed time still fails the
      // comparison.
      if (ms != std::string::npos && digits < ms) {
        l.replace(digits, ms - digits, "N");
      }
    }
    out += l;
  }
  return out;
}

class VerboseExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    // Changing owners and switching user both need root. A skip in SetUp also keeps the test body
    // from running.
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root to run the binary as an unprivileged user";
    }
    writeExampleTree(tree_);
    // Ownership lets the unprivileged run rewrite the other files. Mode 0 then shuts even the
    // owner out of locked.h; root would read it regardless, so the runs must not be root's.
    tree_.giveToNobody();
    ::chmod(tree_.path("src/locked.h").c_str(), 0);
  }

  RunOutput runAsNobody(std::vector<std::string> args,
                        std::vector<std::string> env) {
    RunRequest request;
    request.args = std::move(args);
    request.env = std::move(env);
    request.cwd = tree_.root();
    request.unprivileged = true;
    return runBinary(request);
  }

  // Googletest builds a new fixture for each test, so the rewrites of one test do not reach
  // another.
  TempTree tree_;
};

// Without -a and -r the replaced and added lists are absent, not shown empty, while the "flags:"
// heading stays with nothing under it. Item order and the N are what normalise makes of the
// report.
const char kExampleTwo[] =
    "files:\n"
    "  license_ok:\n"
    "    - src/app.c\n"
    "    - src/io/buffer.c\n"
    "  skipped_add:\n"
    "    - src/io/buffer.h\n"
    "  skipped_replace:\n"
    "    - src/legacy.c\n"
    "  errors:\n"
    "    - src/locked.h\n"
    "options:\n"
    "  project_path: src\n"
    "  extensions:\n"
    "    - .c\n"
    "    - .h\n"
    "  flags:\n"
    "  license_header: header.txt\n"
    "totals:\n"
    "  license_ok: 2 files\n"
    "  skipped_add: 1 files\n"
    "  skipped_replace: 1 files\n"
    "  error: 1 files\n"
    "  elapsed_time: Nms\n"
    "[!] 1 files had no license but were not changed as the -a (add) option "
    "was not supplied.\n"
    "[!] 1 files had a different license but were not changed as the -r "
    "(replace) option was not supplied.\n"
    "[!] There where 1 errors.\n";

// With both flags set, the two skipped lists and their warnings give way to the replaced and added
// lists. The ignored paths appear as given, though the tree has neither.
const char kExampleOne[] =
    "files:\n"
    "  license_ok:\n"
    "    - src/app.c\n"
    "    - src/io/buffer.c\n"
    "  license_replaced:\n"
    "    - src/legacy.c\n"
    "  license_added:\n"
    "    - src/io/buffer.h\n"
    "  errors:\n"
    "    - src/locked.h\n"
    "options:\n"
    "  project_path: src\n"
    "  ignore_paths:\n"
    "    - vendor\n"
    "    - build/tmp\n"
    "  extensions:\n"
    "    - .c\n"
    "    - .h\n"
    "  flags:\n"
    "    - add\n"
    "    - replace\n"
    "  license_header: header.txt\n"
    "totals:\n"
    "  license_ok: 2 files\n"
    "  license_replaced: 1 files\n"
    "  license_added: 1 files\n"
    "  error: 1 files\n"
    "  elapsed_time: Nms\n"
    "[!] There where 1 errors.\n";

TEST_F(VerboseExamples, PlainReportsAndFilesOnDisk) {
  // Example two looks at the tree; example one then changes it.
  RunOutput two = runAsNobody({"-v", "header.txt", "src", "c", "h"}, plainEnv());
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.err, "");
  EXPECT_EQ(normalise(two.out), kExampleTwo) << two.out;
  // The looking run must leave the file bare, or the next run would count it as ok instead of
  // added.
  EXPECT_EQ(tree_.read("src/io/buffer.h"), "#pragma once\nint buffer;\n");

  RunOutput one = runAsNobody(
      {"-v", "-a", "-r", "-i", "vendor,build/tmp", "header.txt", "src", "c", "h"},
      plainEnv());
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(normalise(one.out), kExampleOne) << one.out;
  EXPECT_EQ(tree_.read("src/io/buffer.h"),
            kTrimmedHeader + "\n\n#pragma once\nint buffer;\n");
  // The old comment is gone and just one blank line separates the header from the code, although
  // the file already had one after its comment.
  EXPECT_EQ(tree_.read("src/legacy.c"), kTrimmedHeader + "\n\nint legacy;\n");
}

TEST_F(VerboseExamples, ColouredReport) {
  RunOutput r = runAsNobody({"-v", "header.txt", "src", "c", "h"},
                            testing::colourEnv());
  EXPECT_EQ(r.status, 0);
  // Each helper wraps its text in one colour and a reset. The warnings pass their LF to `w`, so it
  // lies inside the coloured span.
  auto g = [](std::string t) { return "\x1b[32m" + t + "\x1b[0m"; };
  auto red = [](std::string t) { return "\x1b[31m" + t + "\x1b[0m"; };
  auto b = [](std::string t) { return "\x1b[34m" + t + "\x1b[0m"; };
  auto w = [](std::string t) { return "\x1b[97;41m" + t + "\x1b[0m"; };
  std::string want =
      "files:\n"
      "  license_ok:\n"
      "    - " + g("src/app.c") + "\n"
      "    - " + g("src/io/buffer.c") + "\n"
      "  skipped_add:\n"
      "    - " + red("src/io/buffer.h") + "\n"
      "  skipped_replace:\n"
      "    - " + red("src/legacy.c") + "\n"
      "  errors:\n"
      "    - " + red("src/locked.h") + "\n"
      "options:\n"
      "  project_path: " + b("src") + "\n"
      "  extensions:\n"
      "    - " + b(".c") + "\n"
      "    - " + b(".h") + "\n"
      "  flags:\n"
      "  license_header: " + b("header.txt") + "\n"
      "totals:\n"
      "  license_ok: " + g("2 files") + "\n"
      "  skipped_add: " + red("1 files") + "\n"
      "  skipped_replace: " + red("1 files") + "\n"
      "  error: " + red("1 files") + "\n"
      "  elapsed_time: " + b("Nms") + "\n" +
      w("[!] 1 files had no license but were not changed as the -a (add) "
        "option was not supplied.\n") +
      w("[!] 1 files had a different license but were not changed as the -r "
        "(replace) option was not supplied.\n") +
      w("[!] There where 1 errors.\n");
  // normalise works on coloured text because the escapes come after the "    - " that marks an
  // item, and entries of one list share a colour, so they still sort by path.
  EXPECT_EQ(normalise(r.out), want) << r.out;
}

// A reader that stops after one line ends the run through the broken-pipe
// signal, even when the shell that started it ignores that signal.
TEST(CliEndToEnd, ClosedPipeEndsTheRun) {
  TempTree t;
  t.write("header.txt", kHeader);
  fs::create_directories(t.path("src"));
  // Listed at 15 bytes or more each, these names come to over 300,000 bytes, more than the 64 KiB
  // a Linux pipe usually holds. The run therefore cannot finish writing before the reader has
  // gone.
  for (int i = 0; i < 20000; ++i) {
    std::ofstream(t.path("src/f" + std::to_string(i) + ".c"));
  }
  // A signal ignored by the shell stays ignored in the programs it starts, so the binary begins
  // with SIGPIPE ignored. Its exit status goes to a file, because the pipeline itself reports only
  // that of `head`.
  std::string command = "cd '" + t.root() +
                        "' && trap '' PIPE && { env -i TERM=dumb '" +
                        testing::binaryPath() +
                        "' -v header.txt src c; echo $? > status; } | "
                        "head -n 1 > first";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(t.read("first"), "files:\n");
  // A shell reports death by a signal as 128 plus its number, and SIGPIPE is 13. An ordinary exit
  // after a failed write would leave another number here.
  EXPECT_EQ(t.read("status"), "141\n");
}

}  // namespace
}  // namespace quillmark
