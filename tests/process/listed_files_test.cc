/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// A run over a given list of files: judged as the walk judges what it lists,
// and refused where a path leaves the root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/iohandler.h"
#include "process/paths.h"
#include "process/run.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using testing::TempTree;

const std::string kHeader = "// Copyright 2026 Example\n";

// A tree with a file of each kind a walk meets.
void writeTree(const TempTree& t) {
  t.write("h.txt", kHeader);
  t.write("root/a.c", "int a;\n");
  t.write("root/b.c", kHeader + "int b;\n");
  t.write("root/notes.txt", "not selected\n");
  t.write("root/sub/c.c", "int c;\n");
  t.write("root/ignored/x.c", "int x;\n");
  ASSERT_EQ(::symlink("a.c", (t / "root/link.c").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (t / "root/linkdir").c_str()), 0);
  ASSERT_EQ(::mkfifo((t / "root/pipe.c").c_str(), 0644), 0);
  t.write("outside.c", "int o;\n");
  // Read through by neither the walk nor a list: it leads out of the tree.
  ASSERT_EQ(::symlink("../outside.c", (t / "root/out.c").c_str()), 0);
}

Options optionsFor(const TempTree& t) {
  Options o;
  o.LicensePath = t / "h.txt";
  o.Path = t / "root";
  o.Extensions = {".c"};
  o.IgnorePaths = {"ignored"};
  return o;
}

// Each operation with its failure's reason, sorted: the order of arrival
// depends on the workers.
std::vector<std::pair<std::string, std::string>> outcome(const Stats& s) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < s.Operations.size(); ++i) {
    std::string what = std::to_string(static_cast<int>(s.Operations[i].Action));
    for (const Failure& f : s.Failures) {
      if (f.Operation == i) {
        what += " " + f.Reason;
      }
    }
    out.emplace_back(s.Operations[i].Path, what);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ListedFiles, EveryEntryListedGivesWhatTheWalkGives) {
  TempTree t;
  writeTree(t);
  ioHandler io;
  const Options walked = optionsFor(t);
  Result<Stats> walk = processFiles(walked, io);
  ASSERT_TRUE(walk) << walk.error().message;

  Options listed = optionsFor(t);
  listed.FilesListed = true;
  for (const char* rel :
       {"a.c", "b.c", "notes.txt", "sub", "sub/c.c", "ignored", "ignored/x.c",
        "link.c", "linkdir", "pipe.c", "out.c"}) {
    listed.ListedFiles.push_back(t / "root/" + rel);
  }
  ioHandler other;
  Result<Stats> list = processFiles(listed, other);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(outcome(list.value()), outcome(walk.value()));
  EXPECT_EQ(list.value().Operations.size(), 6u);  // a b c link pipe out
}

TEST(ListedFiles, PathsThatLeaveTheRootOrNameNothing) {
  TempTree t;
  writeTree(t);
  const std::string root = t / "root";
  const std::string error =
      std::to_string(static_cast<int>(Action::OperationError));
  struct Case {
    std::string listed;
    bool skipMissing;
    std::optional<std::string> expected;  // the reason; none: not counted
  };
  const std::vector<Case> cases = {
      {root + "/../outside.c", false,
       error + " climbs out of the root " + root + " with \"..\""},
      {t / "outside.c", false, error + " not beneath the root " + root},
      {root, false, error + " not beneath the root " + root},
      {root + "/missing.c", false,
       error + " lstat " + root + "/missing.c: no such file or directory"},
      {root + "/missing.c", true, std::nullopt},
      {root + "/linkdir/c.c", false,
       error + " the directory " + root + "/linkdir on its way is a link"},
      {root + "/sub/../a.c", false, "0"},  // still beneath: judged as a.c
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    Options o = optionsFor(t);
    o.FilesListed = true;
    o.SkipMissingFiles = c.skipMissing;
    o.ListedFiles = {c.listed};
    ioHandler io;
    Result<Stats> ran = processFiles(o, io);
    ASSERT_TRUE(ran) << ran.error().message;
    const auto got = outcome(ran.value());
    if (!c.expected) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].second, *c.expected);
    }
  }
}

// A source whose every path is written over the one before it, as a view
// need stay valid only until the next is asked for: the run must copy what
// it keeps.
class OneAtATime final : public ListedSource {
 public:
  explicit OneAtATime(std::vector<std::string> rels) : rels_(std::move(rels)) {}
  std::optional<std::string_view> next() override {
    if (at_ == rels_.size()) {
      return std::nullopt;
    }
    current_ = rels_[at_++];
    return std::string_view(current_);
  }

 private:
  std::vector<std::string> rels_;
  std::size_t at_ = 0;
  std::string current_;
};

// The same list given by a source with a prefix before each path, as a
// list read from git is: judged path for path as the list of owned paths,
// refusals and all.
TEST(ListedFiles, AListFromASourceGivesWhatTheOwnedListGives) {
  TempTree t;
  writeTree(t);
  const std::vector<std::string> rels = {
      "a.c",          "b.c",       "notes.txt",   "sub",       "sub/c.c",
      "ignored",      "link.c",    "linkdir",     "pipe.c",    "out.c",
      "../outside.c", "missing.c", "linkdir/c.c", "sub/../a.c"};
  Options owned = optionsFor(t);
  owned.FilesListed = true;
  for (const std::string& rel : rels) {
    owned.ListedFiles.push_back(t / "root/" + rel);
  }
  Options given = optionsFor(t);
  given.FilesListed = true;
  given.ListedPrefix = t / "root/";
  given.ListedFrom = std::make_shared<OneAtATime>(rels);
  ioHandler io;
  Result<Stats> fromOwned = processFiles(owned, io);
  ASSERT_TRUE(fromOwned) << fromOwned.error().message;
  ioHandler other;
  Result<Stats> fromSource = processFiles(given, other);
  ASSERT_TRUE(fromSource) << fromSource.error().message;
  EXPECT_EQ(outcome(fromSource.value()), outcome(fromOwned.value()));
  // a b c link pipe out, the three refused, and a.c again
  EXPECT_EQ(fromSource.value().Operations.size(), 10u);
}

// A root given relative to the working directory takes absolute paths
// beneath it, and the other way round.
TEST(ListedFiles, RelativeAndAbsoluteAreComparedFromTheWorkingDirectory) {
  TempTree t;
  writeTree(t);
  std::string was(4096, '\0');
  ASSERT_NE(::getcwd(was.data(), was.size()), nullptr);
  ASSERT_EQ(::chdir(t.root().c_str()), 0);
  Options o = optionsFor(t);
  o.FilesListed = true;
  o.Path = "root";
  o.ListedFiles = {t / "root/a.c", "./root/sub/c.c", "outside.c"};
  ioHandler io;
  Result<Stats> ran = processFiles(o, io);
  ASSERT_EQ(::chdir(was.c_str()), 0);
  ASSERT_TRUE(ran) << ran.error().message;
  const std::string lacking =
      std::to_string(static_cast<int>(Action::SkippedAdd));
  EXPECT_EQ(outcome(ran.value()),
            (std::vector<std::pair<std::string, std::string>>{
                {t / "root/a.c", lacking},
                {"outside.c",
                 std::to_string(static_cast<int>(Action::OperationError)) +
                     " not beneath the root root"},
                {"root/sub/c.c", lacking}}));
}

// However the root and the listed paths are written, a listed link is read
// through only to a regular file in the tree, as the walk reads it: one
// leading elsewhere on the machine is never read.
TEST(ListedFiles, NoFormOfRootOrPathReadsThroughALinkOutOfTheTree) {
  TempTree t;
  writeTree(t);
  t.write("secret.c", "// Copyright 1999 Someone Else\n");
  ASSERT_EQ(::symlink((t / "secret.c").c_str(), (t / "root/abs.c").c_str()), 0);
  ASSERT_EQ(::symlink(".", (t / "alias").c_str()), 0);  // above the root
  const std::string T = t.root();
  const std::string error =
      std::to_string(static_cast<int>(Action::OperationError));
  const std::string lacking =
      std::to_string(static_cast<int>(Action::SkippedAdd));
  struct Case {
    std::string root;
    std::string prefix;  // before each listed name
  };
  const std::vector<Case> cases = {
      {"root", "root/"},
      {"root", T + "/root/"},
      {T + "/root", "root/"},
      {T + "/root", "./root/sub/../"},
      {T + "/root", T + "/root/"},
      {"root", T + "/alias/root/"},
      {T + "/alias/root", "root/"},
      {"./root/", "../" + t.root().substr(t.root().rfind('/') + 1) + "/root/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + c.prefix);
    std::string was(4096, '\0');
    ASSERT_NE(::getcwd(was.data(), was.size()), nullptr);
    ASSERT_EQ(::chdir(T.c_str()), 0);
    Options o = optionsFor(t);
    o.FilesListed = true;
    o.Path = c.root;
    for (const char* rel : {"a.c", "link.c", "out.c", "abs.c"}) {
      o.ListedFiles.push_back(c.prefix + rel);
    }
    ioHandler io;
    Result<Stats> ran = processFiles(o, io);
    ASSERT_EQ(::chdir(was.c_str()), 0);
    ASSERT_TRUE(ran) << ran.error().message;
    const std::string named = cleanPath(c.prefix);
    const std::string at = named == "." ? "" : named + "/";
    auto out = [&](const char* rel) {
      return std::pair<std::string, std::string>(
          at + rel,
          error + " open " + at + rel + ": the link leads out of the tree");
    };
    EXPECT_EQ(outcome(ran.value()),
              (std::vector<std::pair<std::string, std::string>>{
                  {at + "a.c", lacking},
                  out("abs.c"),
                  {at + "link.c", lacking},
                  out("out.c")}));
  }
  // A root that is itself a link is not gone through, as the walk would
  // not, nor are the paths beneath it then opened as given.
  ASSERT_EQ(::symlink("root", (t / "lroot").c_str()), 0);
  Options o = optionsFor(t);
  o.FilesListed = true;
  o.Path = t / "lroot";
  o.ListedFiles = {t / "lroot/abs.c"};
  ioHandler io;
  Result<Stats> ran = processFiles(o, io);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(outcome(ran.value()),
            (std::vector<std::pair<std::string, std::string>>{
                {t / "lroot/abs.c", error + " open " + (t / "lroot/abs.c") +
                                        ": the root " + (t / "lroot") +
                                        " is a link"}}));
}

}  // namespace
}  // namespace quillmark::process
