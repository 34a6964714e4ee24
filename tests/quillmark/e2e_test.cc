/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// End-to-end runs of the built binary over real temporary trees: what it
// prints, its exit status, and the files it leaves on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "expected_texts.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark::testing {
namespace {

const std::string kHeaderFile = "\n\n/* Licensed under X */\n";
const std::string kNew = "/* Licensed under X */";

RunOutput run(const TempTree& t, std::vector<std::string> args,
              ChildUser user = ChildUser::same,
              std::vector<std::string> env = plainEnv()) {
  return runIn(binaryPath(), t.root(), std::move(args), user, std::move(env));
}

// The file section of a verbose report: path -> heading it is listed under.
std::map<std::string, std::string> filesOf(const std::string& report) {
  std::map<std::string, std::string> m;
  std::istringstream in(report);
  std::string line, section, heading;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ' ') {
      section = line;
    } else if (section == "files:" && line.rfind("    - ", 0) == 0) {
      m[line.substr(6)] = heading;
    } else if (section == "files:") {
      heading = line.substr(2, line.size() - 3);
    }
  }
  return m;
}

std::string summary(int ok, int replaced, int added) {
  return summaryLine(false, ok, replaced, added);
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    t.write("header.txt", kHeaderFile);
    t.write("src/ok.c", "int a;\n" + kNew + "\n");
    t.write("src/other.c", "/*\n * Copyright Acme\n */\n\nint b;\n");
    t.write("src/none.h", "\n\nint c;\n");
    t.write("src/readme.md", "no header\n");
  }
  TempTree t;
};

TEST_F(EndToEnd, CheckModeSummaryAndWarnings) {
  RunOutput r = run(t, {"header.txt", "src", "c", "h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, summary(1, 0, 0) + warningLines(false, 1, 1, 0));
  EXPECT_EQ(t.read("src/none.h"), "\n\nint c;\n");
}

// The unreadable file and the two rewrites into a directory that cannot be
// written are the three errors.
TEST_F(EndToEnd, SummaryInColour) {
  t.write("src/gone.c", "x", 0000);
  ::chmod(t.path("src").c_str(), 0555);
  RunOutput r = run(t, {"-a", "-r", "header.txt", "src", "c", "h"},
                    ChildUser::unprivileged, {"TERM=dumb", "ANSICON=1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summaryLine(true, 1, 0, 0) + warningLines(true, 0, 0, 3));
}

TEST_F(EndToEnd, AddAndReplaceRewriteFilesThenFindThemInOrder) {
  ::symlink("lib/target.txt", t.path("src/link.c").c_str());
  t.write("src/lib/target.txt", "int target;\n");
  mode_t mask = ::umask(0);
  ::umask(mask);
  RunOutput r = run(t, {"-a", "-r", "header.txt", "src", "c", "h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summary(1, 1, 2));
  EXPECT_EQ(t.read("src/ok.c"), "int a;\n" + kNew + "\n");
  EXPECT_EQ(t.read("src/other.c"), kNew + "\n\nint b;\n");
  EXPECT_EQ(t.read("src/none.h"), kNew + "\n\nint c;\n");
  EXPECT_EQ(t.read("src/readme.md"), "no header\n");
  // A link is replaced by a regular file; its target stays as it was.
  struct stat st;
  ASSERT_EQ(::lstat(t.path("src/link.c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u & ~mask);
  EXPECT_EQ(t.read("src/link.c"), kNew + "\n\nint target;\n");
  EXPECT_EQ(t.read("src/lib/target.txt"), "int target;\n");
  ASSERT_EQ(::stat(t.path("src/other.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u & ~mask);

  RunOutput again = run(t, {"-a", "-r", "header.txt", "src", "c", "h"});
  EXPECT_EQ(again.out, summary(4, 0, 0));
}

// Code in front of a licence comment, or behind it on its line, is never
// removed with it.
TEST_F(EndToEnd, ReplaceKeepsCode) {
  t.write("src/code_first.c", "package a\n\n/* Licensed under Y */\nf();\n");
  t.write("src/trailing.c", "/* License: MIT */ int x;\nint y;\n");
  RunOutput r = run(t, {"-r", "header.txt", "src", "c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.read("src/code_first.c"),
            kNew + "\n\npackage a\n\n/* Licensed under Y */\nf();\n");
  EXPECT_EQ(t.read("src/trailing.c"), kNew + "\n\n int x;\nint y;\n");
}

TEST_F(EndToEnd, RootForms) {
  struct Case {
    std::string root;
    std::vector<std::string> want;
  };
  t.write("src/B.c", kNew);
  // clang-format off
  const Case cases[] = {
      {"src", {"src/B.c", "src/ok.c", "src/other.c"}},
      {"./src/", {"src/B.c", "src/ok.c", "src/other.c"}},
      {"src//", {"src/B.c", "src/ok.c", "src/other.c"}},
      {"src/ok.c", {"src/ok.c"}},
      {"missing", {"missing"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    RunOutput r = run(t, {"-v", "header.txt", c.root, "c"});
    EXPECT_EQ(r.status, 0);
    std::map<std::string, std::string> files = filesOf(r.out);
    std::vector<std::string> paths;
    for (const auto& [p, heading] : files) {
      paths.push_back(p);
    }
    EXPECT_EQ(paths, c.want) << r.out;
  }
  RunRequest inSrc;
  inSrc.args = {"-v", "../header.txt", ".", "h"};
  inSrc.env = plainEnv();
  inSrc.cwd = t.path("src");
  RunOutput dot = runBinary(inSrc);
  EXPECT_EQ(filesOf(dot.out),
            (std::map<std::string, std::string>{{"none.h", "skipped_add"}}));
  EXPECT_EQ(filesOf(run(t, {"-v", "header.txt", "missing", "c"}).out),
            (std::map<std::string, std::string>{{"missing", "errors"}}));
}

TEST_F(EndToEnd, MissingHeaderFileIsFatal) {
  RunOutput r = run(t, {"-a", "nope.txt", "src", "c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with(" open nope.txt: no such file or directory\n"))
      << r.err;
  EXPECT_EQ(t.read("src/none.h"), "\n\nint c;\n");
}

TEST_F(EndToEnd, LinksAreNeverFollowedIntoDirectories) {
  t.write("outside/far.c", "int far;\n");
  ::symlink("../outside", t.path("src/dirlink.c").c_str());
  ::symlink("loop.c", t.path("src/loop.c").c_str());
  RunOutput r = run(t, {"-v", "-a", "header.txt", "src", "c"});
  EXPECT_EQ(r.status, 0);
  auto files = filesOf(r.out);
  EXPECT_EQ(files["src/dirlink.c"], "errors");
  EXPECT_EQ(files["src/loop.c"], "errors");
  EXPECT_EQ(files.count("src/dirlink.c/far.c"), 0u);
  EXPECT_EQ(t.read("outside/far.c"), "int far;\n");
}

// A link in the tree is read only through to a regular file in the tree: a
// target elsewhere on the machine is never copied into it. A root that is
// itself a link was chosen by the user and is read through wherever it
// leads.
TEST_F(EndToEnd, LinksOutOfTheTreeAreNotRead) {
  t.write("outside/secret.c", "SECRET\n");
  t.write("src/lib/t.txt", "int t;\n");
  const std::pair<const char*, std::string> links[] = {
      {"src/env.c", "/proc/self/environ"},
      {"src/up.c", "../outside/secret.c"},
      {"src/abs.c", t.path("outside/secret.c")},
      {"src/chain.c", "up.c"},
      {"src/in.c", "lib/t.txt"},
  };
  for (const auto& [path, target] : links) {
    ASSERT_EQ(::symlink(target.c_str(), t.path(path).c_str()), 0);
  }
  RunOutput r = run(t, {"-v", "-a", "header.txt", "src", "c"});
  EXPECT_EQ(r.status, 0);
  auto files = filesOf(r.out);
  for (const auto& [path, target] : links) {
    SCOPED_TRACE(path);
    if (std::string_view(path) == "src/in.c") {
      EXPECT_EQ(files[path], "license_added");
      EXPECT_EQ(t.read(path), kNew + "\n\nint t;\n");
      continue;
    }
    EXPECT_EQ(files[path], "errors");
    char got[4096];
    const ssize_t n = ::readlink(t.path(path).c_str(), got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0),
              target);
  }
  EXPECT_EQ(t.read("outside/secret.c"), "SECRET\n");
  EXPECT_EQ(t.read("src/lib/t.txt"), "int t;\n");

  ASSERT_EQ(::symlink("outside/secret.c", t.path("root.c").c_str()), 0);
  RunOutput root = run(t, {"-v", "header.txt", "root.c", "c"});
  EXPECT_EQ(filesOf(root.out),
            (std::map<std::string, std::string>{{"root.c", "skipped_add"}}));
}

// A named pipe with a selected extension is failed at once, never opened
// in a way that waits for a writer.
TEST_F(EndToEnd, NamedPipeDoesNotHang) {
  ASSERT_EQ(::mkfifo(t.path("src/pipe.c").c_str(), 0644), 0);
  ::symlink("pipe.c", t.path("src/pipelink.c").c_str());
  RunOutput r = run(t, {"-v", "-a", "header.txt", "src", "c"});
  EXPECT_EQ(r.status, 0);
  auto files = filesOf(r.out);
  EXPECT_EQ(files["src/pipe.c"], "errors");
  EXPECT_EQ(files["src/pipelink.c"], "errors");
}

// Root can read anything: these run without its powers.
TEST_F(EndToEnd, PermissionFaults) {
  t.write("src/secret.c", "int s;\n", 0000);
  t.write("src/sealed/inner.c", "int i;\n");
  t.write("src/sealed/inner.txt", "x\n");
  ::chmod(t.path("src/sealed").c_str(), 0000);
  t.write("src/listonly/a.c", "int a;\n");
  t.write("src/listonly/b.txt", "b\n");
  ::chmod(t.path("src/listonly").c_str(), 0444);
  t.write("src/vendor/locked/x.c", "x\n");
  ::chmod(t.path("src/vendor/locked").c_str(), 0000);
  RunOutput r = run(t, {"-v", "-i", "vendor", "header.txt", "src", "c", "h"},
                    ChildUser::unprivileged);
  EXPECT_EQ(r.status, 0);
  std::map<std::string, std::string> want = {
      {"src/ok.c", "license_ok"},       {"src/other.c", "skipped_replace"},
      {"src/none.h", "skipped_add"},    {"src/secret.c", "errors"},
      {"src/sealed", "errors"},         {"src/listonly/a.c", "errors"},
      {"src/listonly/b.txt", "errors"}, {"src/vendor/locked", "errors"},
  };
  EXPECT_EQ(filesOf(r.out), want) << r.out;
  EXPECT_NE(r.out.find("[!] There where 5 errors.\n"), std::string::npos);
}

TEST_F(EndToEnd, FailedRewriteLosesNothing) {
  t.openUp("src");
  t.write("src/ro/none.c", "int keep;\n");
  ::chmod(t.path("src/ro").c_str(), 0555);
  RunOutput r = run(t, {"-v", "-a", "header.txt", "src", "c", "h"},
                    ChildUser::unprivileged);
  EXPECT_EQ(r.status, 0);
  auto files = filesOf(r.out);
  EXPECT_EQ(files["src/ro/none.c"], "errors");
  EXPECT_EQ(files["src/none.h"], "license_added");
  EXPECT_EQ(t.read("src/ro/none.c"), "int keep;\n");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.path("src/ro"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);  // no temporary file left behind
  EXPECT_EQ(t.read("src/none.h"), kNew + "\n\nint c;\n");
}

TEST_F(EndToEnd, ManyFilesAllReported) {
  for (int i = 0; i < 300; ++i) {
    t.write("many/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".c",
            i % 3 == 0 ? kNew : "int x;\n");
  }
  RunOutput r = run(t, {"-a", "header.txt", "many", "c"});
  EXPECT_EQ(r.out, summary(100, 0, 200));
  EXPECT_EQ(run(t, {"header.txt", "many", "c"}).out, summary(300, 0, 0));
}

// The run under resource limits set in the child: memory that runs out ends
// it with the fatal line, never with an abort, and too few descriptors or a
// header far larger than the files cost nothing but speed.
TEST(EndToEndLimits, ResourceLimits) {
  constexpr rlim_t kMiB = 1024 * 1024;
  TempTree t;
  t.write("h.txt", "/* Copyright NEW */\n");
  for (int i = 0; i < 500; ++i) {
    t.write("few/f" + std::to_string(i) + ".c", "int a;\n");
  }
  for (int i = 0; i < 1000; ++i) {
    t.write("wide/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".c",
            "int b;\n");
  }
  for (int i = 0; i < 20; ++i) {
    t.write("small/f" + std::to_string(i) + ".c", "int c;\n");
  }
  {
    std::string big = "/* Copyright BIG\n";
    big.append(100 * kMiB, 'x');
    t.write("big.txt", big + "\n*/\n");
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int resource;
    rlim_t limit;
    std::optional<int> cpus;
    bool addressSpace;  // the sanitizers' shadow memory breaks such limits
    int status;
    std::optional<std::string> out;  // for status 0; none: any summary
  };
  // clang-format off
  const Case cases[] = {
      {"an endless header", {"-a", "/dev/zero", "few", "c"}, RLIMIT_AS, 256 * kMiB, {}, true, 1, ""},
      {"80 MB of address space", {"-a", "h.txt", "few", "c"}, RLIMIT_AS, 80 * kMiB, {}, true, 0, std::nullopt},
      {"16 descriptors", {"-a", "-r", "h.txt", "wide", "c"}, RLIMIT_NOFILE, 16, {}, false, 0, summaryLine(false, 0, 0, 1000)},
      {"a 100 MB header, small files", {"big.txt", "small", "c"}, RLIMIT_AS, 600 * kMiB, 4, true, 0, summaryLine(false, 0, 0, 0) + warningLines(false, 20, 0, 0)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.addressSpace && kSanitized) {
      continue;
    }
    RunRequest request;
    request.args = c.args;
    request.env = plainEnv();
    request.cwd = t.root();
    request.limits = {{c.resource, c.limit}};
    request.cpus = c.cpus;
    RunOutput r = runBinary(request);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      // Files may fail for want of memory, never the process.
      if (c.out) {
        EXPECT_EQ(r.out, *c.out);
      } else {
        EXPECT_TRUE(r.out.starts_with("0 licenses ok, 0 licenses replaced, "))
            << r.out;
      }
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.ends_with(": cannot allocate memory\n")) << r.err;
    }
  }
}

// With two, three or four descriptors beyond the standard streams, no open
// waits for one that only the run itself could free (such a wait used to
// last ten seconds for each file): a flat tree is done whole, a deeper one
// gets on, and a file that cannot have a descriptor fails at once. The bound
// is far below one such wait and far above any of these runs.
TEST(EndToEndLimits, FewDescriptorsNeverWait) {
  if (kSanitized) {
    // The sanitizers' runtime opens files of its own (/proc/self/maps, to
    // check a type at run time), which two free descriptors leave no room
    // for: it reports a fault that is not the program's.
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  }
  TempTree t;
  t.write("h.txt", "/* Copyright NEW */\n");
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i) + ".c";
    t.write("flat/f" + n, "int a;\n");
    t.write("deep/f" + n, "int a;\n");
    t.write("deep/a/f" + n, "int a;\n");
    t.write("deep/a/b/f" + n, "int a;\n");
  }
  struct Case {
    rlim_t limit;
    std::vector<std::string> args;
    std::optional<std::string> out;  // none: some files done, any failed
  };
  const std::string noneDone = summary(0, 0, 0);
  // clang-format off
  const Case cases[] = {
      {5, {"h.txt", "flat", "c"}, noneDone + warningLines(false, 5, 0, 0)},
      {5, {"-a", "h.txt", "flat", "c"}, noneDone + warningLines(false, 0, 0, 5)},
      {5, {"h.txt", "deep", "c"}, std::nullopt},
      {6, {"-a", "h.txt", "flat", "c"}, summary(0, 0, 5)},
      {6, {"-a", "h.txt", "deep", "c"}, std::nullopt},
      {7, {"-a", "h.txt", "deep", "c"}, std::nullopt},
  };
  // clang-format on
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " descriptors: " + c.args[0] + " " +
                 c.args[c.args.size() - 2]);
    const std::string work = "work" + std::to_string(row++);
    std::filesystem::copy(t.path(c.args[c.args.size() - 2]), t.path(work),
                          std::filesystem::copy_options::recursive);
    RunRequest request;
    request.args = c.args;
    request.args[c.args.size() - 2] = work;
    request.env = plainEnv();
    request.cwd = t.root();
    request.limits = {{RLIMIT_NOFILE, c.limit}};
    const auto start = std::chrono::steady_clock::now();
    RunOutput r = runBinary(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(5));
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
      continue;
    }
    // Files done: licences added, or, in check mode, found missing.
    const std::string counted =
        c.args[0] == "-a" ? " licenses added" : " files had no license";
    const std::size_t at = r.out.find(counted);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::size_t from = r.out.find_last_not_of("0123456789", at - 1) + 1;
    EXPECT_GT(std::stoi(r.out.substr(from, at - from)), 0) << r.out;
  }
}

}  // namespace
}  // namespace quillmark::testing
