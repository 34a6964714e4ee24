/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// quillmark-pre-commit run as pre-commit runs it: the staged files after the
// hook's arguments, and what it leaves on disk, prints and exits with.

#include "quillmark_pre_commit/pre_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "other_writer.h"
#include "process/stays_first.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

using testing::OtherWriter;
using testing::RunOutput;
using testing::TempTree;

const std::string kHeaderFile =
    "\n/* Copyright 2026 Example Ltd.\n * MIT */\n\n";
const std::string H = "/* Copyright 2026 Example Ltd.\n * MIT */";
const std::string kBom = "\xEF\xBB\xBF";
// The header as a shell script gets it, in its own comments.
const std::string kHashH = "# Copyright 2026 Example Ltd.\n# MIT";

// The header a file written by the hook gets, by its type.
std::string headerOf(const std::string& name) {
  return name.ends_with(".sh") ? kHashH : H;
}

RunOutput hook(const TempTree& tree, std::vector<std::string> args,
               bool unprivileged = false) {
  return testing::runIn(QUILLMARK_PRE_COMMIT_BINARY, tree.root(),
                        std::move(args),
                        unprivileged ? testing::ChildUser::unprivileged
                                     : testing::ChildUser::same);
}

mode_t modeOf(const TempTree& t, const std::string& rel) {
  struct stat st {};
  ::lstat(t.path(rel).c_str(), &st);
  return st.st_mode & 07777;
}

// What the hook keeps in front of the header, now read from the one table
// of what stays first: the hook's former cases, each in its file type.
TEST(PreCommitTest, PreludeStaysFirst) {
  using process::Lead;
  struct Case {
    std::string content;
    Lead lead;
    std::size_t length;
    bool headerFits = true;
  };
  const Case cases[] = {
      {"", Lead::plain, 0},
      {"int a;\n", Lead::plain, 0},
      {"#!/bin/sh\necho\n", Lead::plain, 10},
      {"#!/bin/sh", Lead::plain, 9},
      {"#!/usr/bin/env node\r\nx\r\n", Lead::plain, 21},
      {"#![no_std]\nfn main() {}\n", Lead::plain, 0},  // Rust, not #!
      {kBom + "int a;\n", Lead::plain, 3},
      {kBom + "#!/bin/sh\n", Lead::plain, 13},
      {"<?xml version=\"1.0\"?>\n<a/>\n", Lead::markup, 22},
      {"<?xml version=\"1.0\"\n  encoding=\"UTF-8\"?>\n<a/>\n", Lead::markup,
       41},
      {kBom + "<?xml version=\"1.0\"?><a/>\n", Lead::markup, 29},
      {"<?php\necho 1;\n", Lead::php, 6},
      {"<?php echo 1;\n", Lead::php, 14},
      // Behind ?> a header would be page text: such a file is left alone.
      {"<?php echo 1; ?>\n<p>page</p>\n", Lead::php, 0, false},
      {"<?phpx\n", Lead::php, 0, false},
      {" #!/bin/sh\n", Lead::plain, 0},
  };
  for (const Case& c : cases) {
    const process::StaysFirst first = process::staysFirst(c.content, c.lead);
    EXPECT_EQ(first.length, c.length) << ::testing::PrintToString(c.content);
    EXPECT_EQ(first.headerFits, c.headerFits)
        << ::testing::PrintToString(c.content);
  }
}

TEST(PreCommitTest, StagedFilesAndArgumentsGiveChangesStatusAndMessage) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> staged;  // path -> content
    std::vector<std::string> args;              // in front of the files
    std::map<std::string, std::string> after;   // changed files only
    int status;
    std::string out;
  };
  const std::string done =
      "quillmark-pre-commit: changed 1 files; look at the change, stage it "
      "and commit again\n";
  // A run of // lines past the 256 KiB a first comment is judged from,
  // our holder's line cut by that edge: not seen whole, it is not ours.
  std::string longRun;
  while (longRun.size() < 256 * 1024 - 20) {
    longRun += "// " + std::string(76, 'x') + "\n";
  }
  longRun = longRun.substr(0, 256 * 1024 - 20) +
            "\n// Copyright 2020 Example Ltd.\nint big;\n";
  const Case cases[] = {
      {"a first comment longer than what is judged",
       {{"big.c", longRun}},
       {"--replace"},
       {},
       0,
       "big.c: another license header, left as it is\n"},
      // A holder read from the file is named in a line of a log, not whole.
      {"a holder line of 100 KB",
       {{"q.c",
         "/* Copyright 2019 " + std::string(100000, 'Q') + " */\nint q;\n"}},
       {"--replace"},
       {},
       0,
       "q.c: another license header (" + std::string(200, 'Q') +
           "...), left as it is\n"},
      {"no header",
       {{"a.c", "\n\nint a;\n"}},
       {},
       {{"a.c", H + "\n\nint a;\n"}},
       1,
       "a.c: added the license header\n" + done},
      {"header in place", {{"a.c", "x\n" + H + "\n"}}, {}, {}, 0, ""},
      {"interpreter line",
       {{"run.js", "#!/usr/bin/env node\nmain();\n"}},
       {},
       {{"run.js", "#!/usr/bin/env node\n" + H + "\n\nmain();\n"}},
       1,
       "run.js: added the license header\n" + done},
      {"interpreter line alone",
       {{"run.js", "#!/usr/bin/env node"}},
       {},
       {{"run.js", "#!/usr/bin/env node\n" + H + "\n\n"}},
       1,
       "run.js: added the license header\n" + done},
      {"byte-order mark",
       {{"b.cs", kBom + "class B {}\n"}},
       {},
       {{"b.cs", kBom + H + "\n\nclass B {}\n"}},
       1,
       "b.cs: added the license header\n" + done},
      {"XML declaration",
       {{"p.xml", kBom + "<?xml version=\"1.0\"?>\n<p/>\n"}},
       {},
       {{"p.xml", kBom + "<?xml version=\"1.0\"?>\n<!--\n Copyright 2026 "
                         "Example Ltd.\n MIT\n-->\n\n<p/>\n"}},
       1,
       "p.xml: added the license header\n" + done},
      // A CR LF file gets its header in CR LF, and keeps no mixed ends.
      {"CRLF lines",
       {{"w.c", "/* Copyright 2001 Example Ltd. */\r\n\r\nint w;\r\n"}},
       {"--replace"},
       {{"w.c",
         "/* Copyright 2001-2026 Example Ltd.\r\n * MIT */\r\n\r\n"
         "int w;\r\n"}},
       1,
       "w.c: replaced another license header\n" + done},
      {"name with spaces",
       {{"my dir/a b.c", "int a;\n"}},
       {},
       {{"my dir/a b.c", H + "\n\nint a;\n"}},
       1,
       "my dir/a b.c: added the license header\n" + done},
      {"names that could forge a line are quoted",
       {{"a\x1b[2Jb.c", "int a;\n"},
        {"caf\xc3\xa9.c", "int b;\n"},
        {"lf\nx.c", "int c;\n"},
        {"q\"\\.c", "int d;\n"},
        {"r\xe2\x80\xaegpj.c", "int e;\n"}},
       {},
       {{"a\x1b[2Jb.c", H + "\n\nint a;\n"},
        {"caf\xc3\xa9.c", H + "\n\nint b;\n"},
        {"lf\nx.c", H + "\n\nint c;\n"},
        {"q\"\\.c", H + "\n\nint d;\n"},
        {"r\xe2\x80\xaegpj.c", H + "\n\nint e;\n"}},
       1,
       "\"a\\033[2Jb.c\": added the license header\n"
       "caf\xc3\xa9.c: added the license header\n"
       "\"lf\\nx.c\": added the license header\n"
       "\"q\\\"\\\\.c\": added the license header\n"
       "\"r\\342\\200\\256gpj.c\": added the license header\n"
       "quillmark-pre-commit: changed 5 files; look at the change, stage it "
       "and commit again\n"},
      {"another header of ours kept",
       {{"old.c", "/* Copyright 1999 Example Ltd. */\nint o;\n"}},
       {},
       {},
       0,
       "old.c: another license header, left as it is (--replace replaces "
       "it)\n"},
      // Only a comment that reads as a licence is one: the header goes
      // above a doc comment that merely uses the word.
      {"doc comment that names a license",
       {{"d.ts", "/** Parses a license key. */\nexport {};\n"}},
       {},
       {{"d.ts", H + "\n\n/** Parses a license key. */\nexport {};\n"}},
       1,
       "d.ts: added the license header\n" + done},
      {"--replace after an interpreter line",
       {{"r.js", "#!/usr/bin/env node\n/* Copyright Example Ltd. */\nx();\n"}},
       {"--replace"},
       {{"r.js", "#!/usr/bin/env node\n" + H + "\n\nx();\n"}},
       1,
       "r.js: replaced another license header\n" + done},
      {"ignored path",
       {{"vendor/v.c", "int v;\n"}},
       {"-i", "vendor"},
       {},
       0,
       ""},
      {"--check, nothing changed",
       {{"a.c", "int a;\n"},
        {"old.c", "/* Copyright 2020 Example Ltd. */\n"},
        {"ok.c", H + "\n"}},
       {"--check"},
       {},
       1,
       "a.c: no license header\nold.c: another license header\n"
       "quillmark-pre-commit: 2 files lack the license header\n"},
      {"--check passes", {{"ok.c", H + "\n"}}, {"--check"}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.write("HEADER.txt", kHeaderFile);
    std::vector<std::string> args = c.args;
    args.push_back("HEADER.txt");
    for (const auto& [path, content] : c.staged) {
      t.write(path, content);
      args.push_back(path);
    }
    RunOutput r = hook(t, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    for (const auto& [path, content] : c.staged) {
      auto changed = c.after.find(path);
      EXPECT_EQ(t.read(path),
                changed == c.after.end() ? content : changed->second)
          << path;
    }
    // What the hook leaves passes the next commit unchanged.
    if (!c.after.empty()) {
      RunOutput again = hook(t, args);
      EXPECT_EQ(again.status, 0) << again.out;
    }
  }
}

TEST(PreCommitTest, RewrittenFilesKeepTheirPermissionBits) {
  TempTree t;
  t.write("HEADER.txt", kHeaderFile);
  const std::pair<std::string, mode_t> files[] = {
      {"run.sh", 0755}, {"lib.c", 0640}, {"shared.c", 0664}, {"odd.c", 0705}};
  std::vector<std::string> args{"HEADER.txt"};
  for (const auto& [name, mode] : files) {
    t.write(name, "#!/bin/sh\necho " + name + "\n", mode);
    args.push_back(name);
  }
  // Whatever the mask of the user committing.
  const mode_t mask = ::umask(077);
  RunOutput r = hook(t, args);
  ::umask(mask);
  EXPECT_EQ(r.status, 1) << r.out;
  for (const auto& [name, mode] : files) {
    EXPECT_EQ(t.read(name),
              "#!/bin/sh\n" + headerOf(name) + "\n\necho " + name + "\n");
    EXPECT_EQ(modeOf(t, name), mode) << name;
  }
}

// Run as root over another user's files, the hook hands each back to its
// owner and group with all its bits; run as a user who cannot give them,
// the new file grants no one more than the old did.
TEST(PreCommitTest, RewrittenFilesKeepTheirOwnerOrGrantNoMore) {
  QUILLMARK_SKIP_UNLESS_ROOT("files of another user");
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;    // before
    bool asNobody;  // the hook runs as 65534
    uid_t ownerAfter;
    mode_t modeAfter;
  };
  using testing::kNobody;
  const Case cases[] = {
      {"setuid.sh", 04755, kNobody, false, kNobody, 04755},
      {"setgid.sh", 02755, kNobody, false, kNobody, 02755},
      {"shared.c", 0664, kNobody, false, kNobody, 0664},
      // root's files in a directory of 65534's: the owner cannot be kept.
      {"root-setuid.sh", 04755, 0, true, kNobody, 0505},
      {"root-shared.c", 0664, 0, true, kNobody, 0404},
      // 65534's own set-id files, rewritten by 65534 without privilege.
      {"own-setuid.sh", 04755, kNobody, true, kNobody, 04755},
      {"own-setgid.sh", 02755, kNobody, true, kNobody, 02755},
  };
  for (const bool asNobody : {false, true}) {
    TempTree t;
    t.write("HEADER.txt", kHeaderFile, 0644);
    std::vector<std::string> args{"HEADER.txt"};
    for (const Case& c : cases) {
      if (c.asNobody == asNobody) {
        t.write(c.name, "#!/bin/sh\necho\n");
        args.push_back(c.name);
      }
    }
    t.handToUnprivileged();
    for (const Case& c : cases) {
      if (c.asNobody == asNobody) {
        ASSERT_EQ(::lchown(t.path(c.name).c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(t.path(c.name).c_str(), c.mode), 0);
      }
    }
    RunOutput r = hook(t, args, asNobody);
    EXPECT_EQ(r.status, 1) << r.out;
    for (const Case& c : cases) {
      if (c.asNobody != asNobody) {
        continue;
      }
      SCOPED_TRACE(c.name);
      EXPECT_EQ(t.read(c.name),
                "#!/bin/sh\n" + headerOf(c.name) + "\n\necho\n");
      struct stat st {};
      ASSERT_EQ(::lstat(t.path(c.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.ownerAfter);
      EXPECT_EQ(st.st_gid, c.ownerAfter);
      EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
    }
  }
}

TEST(PreCommitTest, FailureOfOneFileLeavesTheOthersDone) {
  TempTree t;
  t.write("HEADER.txt", kHeaderFile);
  t.write("a.c", "int a;\n");
  t.write("locked/b.c", "int b;\n");
  ::symlink("a.c", t.path("link.c").c_str());
  const bool asNobody = ::geteuid() == 0;
  t.openUp(".");
  ::chmod(t.path("a.c").c_str(), 0666);
  t.mkdir("locked", 0555);  // b.c can be read but not replaced
  RunOutput r = hook(t, {"HEADER.txt", "a.c", "locked/b.c", "link.c", "gone.c"},
                     asNobody);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(t.read("a.c"), H + "\n\nint a;\n");
  EXPECT_EQ(t.read("locked/b.c"), "int b;\n");
  struct stat st {};
  ASSERT_EQ(::lstat(t.path("link.c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const std::string out = r.out;
  EXPECT_NE(out.find("a.c: added the license header\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("locked/b.c: error: failed opening file: open "
                     "locked/.b.c."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("link.c: a symbolic link, left as it is\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("gone.c: error: open gone.c: no such file or "
                     "directory\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("quillmark-pre-commit: 2 files failed\n"),
            std::string::npos)
      << out;
}

// Enough files for three threads, each taking 512: named for the
// ThreadSanitizer run.
// Each file is given twice, as it is and by another spelling of the same
// path (through a linked directory too), and is judged and reported once,
// where it is first given.
TEST(PreCommitConcurrency, ManyFilesInOneCallAreEachDoneOnce) {
  TempTree t;
  t.write("HEADER.txt", kHeaderFile);
  t.mkdir("d0");
  ASSERT_EQ(::symlink(".", t.path("here").c_str()), 0);
  std::vector<std::string> args{"HEADER.txt"};
  std::vector<std::string> again;
  const std::string spelling[] = {"", "./", "d0/../", t.root() + "/", "here/"};
  for (int i = 0; i < 1100; ++i) {
    std::string name =
        "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".c";
    t.write(name, "int f" + std::to_string(i) + ";\n");
    args.push_back(name);
    again.push_back(spelling[i % 5] + name);
  }
  const std::size_t given = args.size();
  args.insert(args.end(), again.begin(), again.end());
  // --check names each file once, as the rewrite below does.
  std::vector<std::string> check{"--check"};
  check.insert(check.end(), args.begin(), args.end());
  std::string lacking;
  for (std::size_t i = 1; i < given; ++i) {
    lacking += args[i] + ": no license header\n";
  }
  EXPECT_EQ(hook(t, check).out,
            lacking +
                "quillmark-pre-commit: 1100 files lack the license "
                "header\n");
  RunOutput r = hook(t, args);
  EXPECT_EQ(r.status, 1);
  // The lines follow the order of the arguments.
  std::string expected;
  for (std::size_t i = 1; i < given; ++i) {
    expected += args[i] + ": added the license header\n";
    EXPECT_EQ(t.read(args[i]), H + "\n\nint f" + std::to_string(i - 1) + ";\n");
  }
  expected +=
      "quillmark-pre-commit: changed 1100 files; look at the change, stage it "
      "and commit again\n";
  EXPECT_EQ(r.out, expected);
}

// A hook that may start no thread of its own (ulimit -u 1, as an ordinary
// user) judges every file on the one it has.
TEST(PreCommitConcurrency, NoThreadToBeHadLeavesTheWorkToTheCallingOne) {
  TempTree t;
  t.write("HEADER.txt", kHeaderFile);
  std::vector<std::string> args{"--check", "HEADER.txt"};
  for (int i = 0; i < 1100; ++i) {
    args.push_back("f" + std::to_string(i) + ".c");
    t.write(args.back(), "int f;\n");
  }
  testing::RunRequest request;
  request.args = args;
  request.env = testing::plainEnv();
  request.cwd = t.root();
  request.user = testing::ChildUser::unprivileged;
  request.limits = {{RLIMIT_NPROC, 1}};
  const RunOutput r =
      testing::runProgram(QUILLMARK_PRE_COMMIT_BINARY, std::move(request));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("quillmark-pre-commit: 1100 files lack the license "
                       "header\n"),
            std::string::npos)
      << r.out;
}

TEST(PreCommitTest, UsageErrorsAndTheHeaderFile) {
  TempTree t;
  t.write("HEADER.txt", kHeaderFile);
  t.write("a.c", "int a;\n");
  const std::string usage =
      "usage: quillmark-pre-commit [--replace] [--check] [-i path1,...] "
      "[--style TYPE=STYLE]... license-header-path file...\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{},
       "quillmark-pre-commit: missing argument: a license header file\n" +
           usage},
      {{"--fix", "HEADER.txt", "a.c"},
       "quillmark-pre-commit: unknown option --fix\n" + usage},
      {{"--check=yes", "HEADER.txt"},
       "quillmark-pre-commit: option --check takes no value\n" + usage},
      {{"nothere.txt", "a.c"},
       "quillmark-pre-commit: open nothere.txt: no such file or directory\n"},
      // What a message echoes reaches the terminal escaped.
      {{"--\x1b[2J\r\n\xff", "HEADER.txt", "a.c"},
       "quillmark-pre-commit: unknown option \"--\\033[2J\\r\\n\\377\"\n" +
           usage},
      {{"no\x1b[2J\r\n\xff.txt", "a.c"},
       "quillmark-pre-commit: open no\\033[2J\\r\\n\\377.txt: no such file "
       "or directory\n"},
  };
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunOutput r = hook(t, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(t.read("a.c"), "int a;\n");
  }
  // A file whose name starts with a dash, after the header file, is a file.
  t.write("-x.c", "int x;\n");
  RunOutput r = hook(t, {"HEADER.txt", "-x.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(t.read("-x.c"), H + "\n\nint x;\n");
  EXPECT_EQ(hook(t, {"HEADER.txt"}).status, 0);
}

// A save between the hook's read and its rewrite: the saved content stays,
// and the file is named as failed, while the other files are done.
TEST(PreCommitTest, FileChangedDuringTheRewriteKeepsTheNewerContent) {
  TempTree t;
  t.write("HEADER.txt", kHeaderFile);
  t.write("a.c", "int a;\n");
  t.write("b.c", "int b;\n");
  pre_commit::TestPoints points;
  std::optional<OtherWriter> editor;
  points.beforeCommit = [&](const std::string& path) {
    if (path == t.path("a.c")) {
      editor.emplace(path, [&] { t.write("a.c", "int a;\nint saved;\n"); });
    }
  };
  StringOutput out, err;
  const int status =
      pre_commit::runPreCommit({"quillmark-pre-commit", t.path("HEADER.txt"),
                                t.path("a.c"), t.path("b.c")},
                               out, err, points);
  EXPECT_EQ(status, 1);
  ASSERT_TRUE(editor);
  editor->join();
  EXPECT_EQ(t.read("a.c"), "int a;\nint saved;\n");
  EXPECT_EQ(t.read("b.c"), H + "\n\nint b;\n");
  EXPECT_NE(out.text().find(t.path("a.c") +
                            ": error: failed deleting the "
                            "file: " +
                            t.path("a.c") +
                            ": the file changed during the rewrite\n"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(err.text(), "");
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(t.root())) {
    ++entries;
  }
  EXPECT_EQ(entries, 3u);
}

}  // namespace
}  // namespace quillmark
