/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// quillmark-check --git and --files-from: which files a repository's check
// judges, named the way a CI job would name them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/quote.h"
#include "quillmark/output.h"
#include "quillmark_check/check.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

using testing::RunOutput;
using testing::TempTree;

const std::string kHeader = "/*\n * Copyright 2026 Example Ltd.\n */\n";
const std::string kLacking = "int lacking;\n";

std::vector<std::string> gitEnv(const TempTree& t) {
  return {"TERM=dumb", "HOME=" + t.root(), "GIT_CONFIG_NOSYSTEM=1",
          "PATH=/usr/local/bin:/usr/bin:/bin"};
}

// Runs git in `dir`; the test stops when it fails.
void git(const TempTree& t, const std::string& dir,
         std::vector<std::string> args) {
  std::vector<std::string> all{"-C", dir,
                               "-c", "user.name=t",
                               "-c", "user.email=t@example.com",
                               "-c", "protocol.file.allow=always"};
  all.insert(all.end(), args.begin(), args.end());
  const RunOutput r = testing::runIn("/usr/bin/git", t.root(), all,
                                     testing::ChildUser::same, gitEnv(t));
  ASSERT_EQ(r.status, 0) << r.err;
}

// A repository at repo/ with a header file, tracked files of awkward names,
// an ignored build/, an untracked file and a submodule at sub/.
void makeRepository(const TempTree& t) {
  t.write("h.txt", kHeader);
  t.write("subsrc/s.c", kLacking);
  git(t, t / "subsrc", {"init", "-q"});
  git(t, t / "subsrc", {"add", "-A"});
  git(t, t / "subsrc", {"commit", "-qm", "sub"});

  t.write("repo/a.c", kLacking);
  t.write("repo/deep/d.c", kLacking);
  t.write("repo/sp ace.c", kLacking);
  t.write("repo/new\nline.c", kLacking);
  t.write("repo/bad\xff.c", kLacking);
  t.write("repo/.gitignore", "build/\n");
  t.write("repo/build/gen.c", kLacking);
  git(t, t / "repo", {"init", "-q"});
  git(t, t / "repo", {"add", "-A"});
  git(t, t / "repo", {"submodule", "add", "-q", t / "subsrc", "sub"});
  git(t, t / "repo", {"commit", "-qm", "main"});
  t.write("repo/untracked.c", kLacking);
}

// The paths a run judged: each lacks the header, so each has its line.
std::set<std::string> judged(const std::string& out) {
  std::set<std::string> paths;
  std::istringstream in(out);
  const std::string suffix = ": no license header";
  for (std::string line; std::getline(in, line);) {
    if (line.size() > suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      paths.insert(line.substr(0, line.size() - suffix.size()));
    }
  }
  return paths;
}

std::set<std::string> quoted(const std::vector<std::string>& paths) {
  std::set<std::string> out;
  for (const std::string& p : paths) {
    out.insert(quotePath(p));
  }
  return out;
}

TEST(SelectionTest, GitAndListsJudgeTheExpectedFiles) {
  TempTree t;
  makeRepository(t);
  const std::string nulList = std::string("a.c") + '\0' + "new\nline.c" + '\0' +
                              "bad\xff.c" + '\0' + "build/gen.c" + '\0';
  t.write("nul.list", nulList);
  t.write("lines.list", "sp ace.c\nuntracked.c\n\ndeep/d.c\n");
  const std::vector<std::string> tracked{"a.c", "deep/d.c", "sp ace.c",
                                         "new\nline.c", "bad\xff.c"};
  struct Row {
    const char* name;
    std::string cwd;  // beneath the tree
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  std::vector<std::string> withSub = tracked;
  withSub.push_back("sub/s.c");
  const std::vector<Row> rows = {
      {"git", "repo", {"--git", "../h.txt", ".", "c"}, tracked},
      {"git with submodules",
       "repo",
       {"--git", "--recurse-submodules", "../h.txt", ".", "c"},
       withSub},
      {"git from a subdirectory, root above",
       "repo/deep",
       {"--git", "../../h.txt", "..", "c"},
       {"../a.c", "../deep/d.c", "../sp ace.c", "../new\nline.c",
        "../bad\xff.c"}},
      {"git with a root below the top",
       "repo",
       {"--git", "../h.txt", "deep", "c"},
       {"deep/d.c"}},
      {"git with -i",
       "repo",
       {"--git", "-i", "deep", "../h.txt", ".", "c"},
       {"a.c", "sp ace.c", "new\nline.c", "bad\xff.c"}},
      {"list by lines",
       "repo",
       {"--files-from", "../lines.list", "../h.txt", ".", "c"},
       {"sp ace.c", "untracked.c", "deep/d.c"}},
      {"list by NULs",
       "repo",
       {"--files-from", "../nul.list", "-z", "../h.txt", ".", "c"},
       {"a.c", "new\nline.c", "bad\xff.c", "build/gen.c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunOutput r =
        testing::runIn(QUILLMARK_CHECK_BINARY, t / row.cwd, row.args,
                       testing::ChildUser::same, gitEnv(t));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(judged(r.out), quoted(row.expected)) << r.out;
  }
}

// git's list comes through a pipe, which a file size limit does not bound:
// under a limit far below the list's size, the list is whole all the same.
TEST(SelectionTest, GitsListIsWholeUnderATinyFileSizeLimit) {
  TempTree t;
  makeRepository(t);
  const RunOutput r =
      testing::runIn("/usr/bin/prlimit", t / "repo",
                     {"--fsize=16", "--", QUILLMARK_CHECK_BINARY, "--git",
                      "../h.txt", ".", "c"},
                     testing::ChildUser::same, gitEnv(t));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(judged(r.out),
            quoted({"a.c", "deep/d.c", "sp ace.c", "new\nline.c", "bad\xff.c"}))
      << r.out;
}

TEST(SelectionTest, EntriesTheWorkTreeDoesNotHoldAreLeftOut) {
  TempTree t;
  makeRepository(t);
  // a.c stays on disk but is marked as outside a sparse checkout; d.c is
  // deleted from the work tree and still tracked.
  git(t, t / "repo", {"update-index", "--skip-worktree", "a.c"});
  ASSERT_EQ(::unlink((t / "repo/deep/d.c").c_str()), 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> expected;
    std::string expectedOut;  // a line that must be there
  };
  const std::vector<Row> rows = {
      {"git",
       {"--git", "../h.txt", ".", "c"},
       1,
       {"sp ace.c", "new\nline.c", "bad\xff.c"},
       ""},
      {"git, root holding only the deleted file",
       {"--git", "../h.txt", "deep", "c"},
       1,
       {},
       "no file selected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunOutput r =
        testing::runIn(QUILLMARK_CHECK_BINARY, t / "repo", row.args,
                       testing::ChildUser::same, gitEnv(t));
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(judged(r.out), quoted(row.expected)) << r.out;
    EXPECT_NE(r.out.find(row.expectedOut), std::string::npos) << r.out;
  }
  // Named by hand, the deleted file is an error, not left out.
  t.write("gone.list", "deep/d.c\n");
  const RunOutput listed =
      testing::runIn(QUILLMARK_CHECK_BINARY, t / "repo",
                     {"--files-from", "../gone.list", "../h.txt", ".", "c"},
                     testing::ChildUser::same, gitEnv(t));
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.out.find("deep/d.c: error: lstat deep/d.c: "),
            std::string::npos)
      << listed.out;
}

// A name holding ESC, CR, LF and a byte that is not UTF-8, and how the
// companions' messages show it.
const std::string kHostile = "e\x1b[31mRED\r\n\xff";
const std::string kHostileShown = "\"e\\033[31mRED\\r\\n\\377\"";

// A root git cannot look into is a usage error in our words, the root
// quoted: git's would echo it raw.
TEST(SelectionTest, ARootOutsideAWorkTreeIsAUsageError) {
  TempTree t;
  t.write("h.txt", kHeader);
  t.write("plain/a.c", kLacking);
  t.write("plain/" + kHostile + "/a.c", kLacking);
  t.write("plain/file.c", kLacking);
  struct Row {
    std::string root;
    std::string message;
  };
  const std::vector<Row> rows = {
      {".", "--git: . is not inside a git work tree"},
      {kHostile, "--git: " + kHostileShown + " is not inside a git work tree"},
      {"missing/" + kHostile,
       "--git: cannot change to \"missing/e\\033[31mRED"
       "\\r\\n\\377\": no such file or directory"},
      {"file.c", "--git: cannot change to file.c: not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const RunOutput r = testing::runIn(QUILLMARK_CHECK_BINARY, t / "plain",
                                       {"--git", "../h.txt", row.root, "c"},
                                       testing::ChildUser::same, gitEnv(t));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err.rfind(
            "quillmark-check: " + row.message + "\nusage: quillmark-check ", 0),
        0u)
        << r.err;
  }
}

// git lists a path left in conflict by a merge once per stage; the run
// judges it once, beside the files that merged cleanly.
TEST(SelectionTest, AConflictedFileIsJudgedOnce) {
  TempTree t;
  t.write("h.txt", kHeader);
  t.write("repo/a.c", kLacking);
  t.write("repo/b.c", kLacking);
  git(t, t / "repo", {"init", "-q", "-b", "main"});
  git(t, t / "repo", {"add", "-A"});
  git(t, t / "repo", {"commit", "-qm", "base"});
  git(t, t / "repo", {"checkout", "-qb", "other"});
  t.write("repo/a.c", "int theirs;\n");
  git(t, t / "repo", {"commit", "-qam", "theirs"});
  git(t, t / "repo", {"checkout", "-q", "main"});
  t.write("repo/a.c", "int ours;\n");
  git(t, t / "repo", {"commit", "-qam", "ours"});
  const RunOutput merge =
      testing::runIn("/usr/bin/git", t / "repo",
                     {"-c", "user.name=t", "-c", "user.email=t@example.com",
                      "merge", "-q", "other"},
                     testing::ChildUser::same, gitEnv(t));
  ASSERT_EQ(merge.status, 1) << merge.out << merge.err;

  const RunOutput r = testing::runIn(QUILLMARK_CHECK_BINARY, t / "repo",
                                     {"--git", "../h.txt", ".", "c"},
                                     testing::ChildUser::same, gitEnv(t));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "a.c: no license header\n"
            "b.c: no license header\n"
            "checked 2 files: 0 ok, 2 no license header, 0 another license "
            "header, 0 errors\n");
}

TEST(SelectionTest, OutsideAWorkTreeIsAUsageError) {
  TempTree t;
  makeRepository(t);
  t.write("plain/a.c", kLacking);
  struct Row {
    const char* name;
    std::string cwd;
    std::string root;
  };
  // Inside .git, git answers "false" and succeeds: the answer is what
  // tells, not git's status.
  const std::vector<Row> rows = {
      {"no repository", "plain", "."},
      {"the repository's .git", "repo", ".git"},
      {"below .git", "repo/.git", "."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunOutput r = testing::runIn(QUILLMARK_CHECK_BINARY, t / row.cwd,
                                       {"--git", t / "h.txt", row.root, "c"},
                                       testing::ChildUser::same, gitEnv(t));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quillmark-check: --git: " + row.root +
                              " is not inside a git work tree\nusage: "
                              "quillmark-check ",
                          0),
              0u)
        << r.err;
  }
}

TEST(SelectionTest, GitsOwnRefusalIsShownInItsWords) {
  if (!testing::isRoot()) {
    GTEST_SKIP() << "needs a repository of another owner";
  }
  TempTree t;
  makeRepository(t);
  // Run as another user, the repository is of another owner, which git
  // refuses to look at.
  const RunOutput r = testing::runIn(
      QUILLMARK_CHECK_BINARY, t / "repo", {"--git", "../h.txt", ".", "c"},
      testing::ChildUser::unprivileged,
      {"TERM=dumb", "GIT_CONFIG_NOSYSTEM=1", "HOME=/nonexistent",
       "PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("fatal: detected dubious ownership in repository", 0),
            0u)
      << r.err;
}

// The run starts while git still lists: a git that fails once it has
// listed some files has its refusal shown all the same, and nothing of
// what the run made of the files.
TEST(SelectionTest, AGitThatFailsMidwayIsShownNotTheRun) {
  struct Row {
    std::string ending;  // how the stand-in for git ends its listing
    std::string err;
  };
  const std::vector<Row> rows = {
      {"echo 'fatal: index file corrupt' >&2; exit 128",
       "fatal: index file corrupt\n"},
      {"kill -KILL $$",
       "quillmark-check: --git: git was killed by signal 9 (Killed)\n"},
      // git echoes names: a character of one that is unsafe to show is
      // escaped, git's own line end kept.
      {"printf 'fatal: bad \\033[2J\\r\\377 \\342\\200\\256\\n' >&2; "
       "exit 128",
       "fatal: bad \\033[2J\\r\\377 \\342\\200\\256\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ending);
    TempTree t;
    t.write("h.txt", kHeader);
    t.write("repo/a.c", kLacking);
    t.write("bin/git",
            "#!/bin/sh\n"
            "case \"$*\" in\n"
            "  *rev-parse*) echo true ;;\n"
            "  *ls-files*) printf 'H a.c\\000'; " +
                row.ending +
                " ;;\n"
                "esac\n");
    ASSERT_EQ(::chmod((t / "bin/git").c_str(), 0755), 0);
    const RunOutput r = testing::runIn(
        QUILLMARK_CHECK_BINARY, t / "repo", {"--git", "../h.txt", ".", "c"},
        testing::ChildUser::same,
        {"TERM=dumb", "PATH=" + t / "bin" + ":/usr/bin:/bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(row.err, 0), 0u) << r.err;
  }
}

TEST(SelectionTest, UsageMistakesAreRefused) {
  TempTree t;
  t.write("h.txt", kHeader);
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{"--git", "--files-from", "x", "h.txt", ".", "c"},
       "--git and --files-from cannot be given together"},
      {{"--recurse-submodules", "h.txt", ".", "c"},
       "--recurse-submodules needs --git"},
      {{"-z", "h.txt", ".", "c"}, "-z needs --files-from"},
      {{"--files-from", "missing.list", "h.txt", ".", "c"},
       "--files-from: open missing.list: no such file or directory"},
      {{"--files-from", kHostile, "h.txt", ".", "c"},
       "--files-from: open " + kHostileShown + ": no such file or directory"},
      {{"--files-from", ".", "h.txt", ".", "c"},
       "--files-from: read .: is a directory"},
  };
  for (const Row& row : rows) {
    const RunOutput r =
        testing::runIn(QUILLMARK_CHECK_BINARY, t.root(), row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("quillmark-check: " + row.message + "\n", 0), 0u)
        << r.err;
  }
}

// A CI job lists paths as find "$PWD" gives them, or relative ones under an
// absolute root: however root and list are written, a listed link is read
// only to a file inside the tree, and what lies elsewhere never shows.
TEST(SelectionTest, ListedLinksOutOfTheTreeAreNeverRead) {
  TempTree t;
  t.write("h.txt", kHeader);
  t.write("secret.c", "/* Copyright 1999 Secret Holder */\nint s;\n");
  t.write("tree/a.c", kLacking);
  t.write("tree/sub/b.c", kLacking);
  ASSERT_EQ(::symlink((t / "secret.c").c_str(), (t / "tree/abs.c").c_str()), 0);
  ASSERT_EQ(::symlink("../secret.c", (t / "tree/rel.c").c_str()), 0);
  ASSERT_EQ(::symlink("sub/b.c", (t / "tree/in.c").c_str()), 0);
  const std::vector<std::string> names = {"a.c", "abs.c", "rel.c",
                                          "sub/../in.c"};
  for (const std::string& prefix : {std::string("tree/"), t / "tree/"}) {
    std::string list;
    for (const std::string& name : names) {
      list += prefix + name + "\n";
    }
    t.write("paths.list", list);
    for (const std::string& root : {std::string("tree"), t / "tree"}) {
      SCOPED_TRACE(prefix + " under " + root);
      const RunOutput r =
          testing::runIn(QUILLMARK_CHECK_BINARY, t.root(),
                         {"--files-from", "paths.list", "h.txt", root, "c"});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(judged(r.out), quoted({prefix + "a.c", prefix + "in.c"}));
      for (const char* out : {"abs.c", "rel.c"}) {
        EXPECT_NE(r.out.find(prefix + out + ": error: open " + prefix + out +
                             ": the link leads out of the tree\n"),
                  std::string::npos)
            << r.out;
      }
      EXPECT_EQ(r.out.find("Secret"), std::string::npos) << r.out;
    }
  }
}

// "-" reads the list from the standard input.
TEST(SelectionTest, ListFromStandardInput) {
  TempTree t;
  t.write("h.txt", kHeader);
  t.write("a.c", kLacking);
  t.write("b.c", kHeader + kLacking);
  t.write("c.c", kLacking);
  t.write("stdin.list", t / "a.c" + '\0' + t / "b.c" + '\0');
  const int was = ::dup(0);
  const int list = ::open((t / "stdin.list").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(was, 0);
  ASSERT_GE(list, 0);
  ASSERT_EQ(::dup2(list, 0), 0);
  ::close(list);
  StringOutput out;
  StringOutput err;
  const int status = check::runCheck({"quillmark-check", "--files-from", "-",
                                      "-z", t / "h.txt", t.root(), "c"},
                                     out, err);
  ::dup2(was, 0);
  ::close(was);
  EXPECT_EQ(status, 1) << err.text();
  EXPECT_EQ(judged(out.text()), quoted({t / "a.c"})) << out.text();
  EXPECT_NE(out.text().find("checked 2 files: 1 ok"), std::string::npos)
      << out.text();
}

}  // namespace
}  // namespace quillmark
