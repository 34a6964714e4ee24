/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The engine's run in comment styles: a file too large for the worker's
// buffer is judged through windows of it, and must be judged as the same
// content held whole.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_io.h"
#include "line_ends.h"
#include "process/run.h"

using quillmark::testing::crlf;

namespace quillmark::process {
namespace {

using testing::FakeIo;

constexpr std::string_view kHeaderFile =
    "/*\n * Copyright 2026 A\n * MIT\n */\n";

// Counts the files read whole.
struct CountingIo : FakeIo {
  mutable std::atomic<int> whole{0};
  std::optional<Error> ReadFile(const std::string& filename, Buffer& content,
                                ReadMode mode) const override {
    whole += filename != "h.txt";
    return FakeIo::ReadFile(filename, content, mode);
  }
};

std::map<std::string, Action> byPath(const Stats& stats) {
  std::map<std::string, Action> m;
  for (const Operation& op : stats.Operations) {
    m[op.Path] = op.Action;
  }
  return m;
}

TEST(StyledRun, WindowsJudgeAsTheWholeContent) {
  const std::string filler(300, 'x');
  const std::string lineHeader = "// Copyright 2026 A\n// MIT\n";
  std::vector<std::string> contents = {
      "int a;\n" + filler,
      filler + "\n" + lineHeader,  // the header far behind the start
      std::string(190, 'y') + "\n" + lineHeader + filler,  // across windows
      "// Copyright 1999 A\n" + filler,  // ours in another version, first
      "#!/bin/sh\n" + filler + std::string(1, '\0'),  // a NUL: no style
      // Another's licence behind a title, running past every window: the
      // head cannot be judged from a window alone.
      "/* t */\n/* Copyright 2011 Other Corp " + filler + " */\nint x;\n",
  };
  const std::size_t lf = contents.size();
  for (std::size_t i = 0; i < lf; ++i) {
    contents.push_back(crlf(contents[i]));
  }
  struct Ran {
    std::map<std::string, Action> actions;
    std::map<std::string, std::string> written;
    int wholeReads = 0;
  };
  auto run = [&](const Options& o, std::size_t chunk) {
    CountingIo io;
    io.files["h.txt"] = std::string(kHeaderFile);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      io.addFile("f" + std::to_string(i) + ".c", contents[i]);
    }
    Ran ran;
    RunSettings s;
    s.workers = 2;
    s.chunkBytes = chunk;
    Result<Stats> r = processFilesWith(o, io, s);
    EXPECT_TRUE(r) << r.error().message;
    if (r) {
      ran.actions = byPath(r.value());
    }
    ran.written = io.written();
    ran.wholeReads = io.whole;
    return ran;
  };
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "add and replace" : "check");
    Options o;
    o.Styles = true;
    o.LicensePath = "h.txt";
    o.Extensions = {".c"};
    o.Add = o.Replace = rewrite;
    const Ran whole = run(o, 1 << 20);
    EXPECT_EQ(whole.actions.at("f0.c"),
              rewrite ? Action::LicenseAdded : Action::SkippedAdd);
    EXPECT_EQ(whole.actions.at("f1.c"), Action::LicenseOk);
    EXPECT_EQ(whole.actions.at("f2.c"), Action::LicenseOk);
    EXPECT_EQ(whole.actions.at("f3.c"),
              rewrite ? Action::LicenseReplaced : Action::SkippedReplace);
    EXPECT_EQ(whole.actions.at("f4.c"), Action::NoCommentStyle);
    EXPECT_EQ(whole.actions.at("f5.c"), Action::ForeignLicense);
    EXPECT_EQ(whole.written.size(), rewrite ? 4u : 0u);
    for (std::size_t chunk : {128, 160, 200, 256}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      const Ran windowed = run(o, chunk);
      EXPECT_EQ(windowed.actions, whole.actions);
      EXPECT_EQ(windowed.written, whole.written);
      // The windows of 128 bytes cannot overlap by twice the longest header
      // (a CR LF one): every file is read whole. From 160 on, a judgement
      // and a rewrite go through the buffer alone, but for the head that
      // runs past the window.
      EXPECT_EQ(windowed.wholeReads, chunk == 128 ? 12 : 2);
    }
  }
}

// Whose each licence header is comes out beside the operations, the same
// whether a file is read whole or through windows; someone else's header
// is never rewritten, and a file held further on names no owner.
TEST(ProcessRun, OwnersBesideTheOperationsThroughWindows) {
  const std::string filler(300, 'x');
  const std::map<std::string, std::string> contents = {
      {"ours.c", "// Copyright 1999 A\n" + filler},
      {"theirs.c",
       "/*\n * Copyright 2019 Mini Lib Authors\n * Copyright 2020 "
       "A\n */\n" +
           filler},
      {"spdx.c", "// SPDX-License-Identifier: GPL-2.0\n" + filler},
      {"same.c", "// SPDX-License-Identifier: MIT\n" + filler},
      {"asf.c",
       "/* Licensed to the ASF under one or more agreements */\n" + filler},
      {"later.c",
       "// Copyright 1999 Old\n" + filler + "\n// Copyright 2026 A\n// MIT\n"},
      {"none.c", "int n;\n" + filler},
  };
  struct Ran {
    std::map<std::string, Action> actions;
    std::map<std::string, std::pair<std::vector<std::string>, std::string>>
        owners;
    std::map<std::string, std::string> written;
  };
  auto run = [&](std::size_t chunk) {
    FakeIo io;
    io.files["h.txt"] = std::string(kHeaderFile);
    for (const auto& [path, content] : contents) {
      io.addFile(path, content);
    }
    Options o;
    o.Styles = true;
    o.LicensePath = "h.txt";
    o.Extensions = {".c"};
    o.Add = o.Replace = true;
    o.Spdx = "MIT";
    RunSettings s;
    s.workers = 2;
    s.chunkBytes = chunk;
    Ran ran;
    Result<Stats> r = processFilesWith(o, io, s);
    EXPECT_TRUE(r) << r.error().message;
    if (r) {
      ran.actions = byPath(r.value());
      for (const HeaderOwner& owner : r.value().Owners) {
        ran.owners[r.value().Operations.at(owner.Operation).Path] = {
            owner.Holders, owner.Spdx};
      }
    }
    ran.written = io.written();
    return ran;
  };
  const Ran whole = run(1 << 20);
  EXPECT_EQ(whole.actions, (std::map<std::string, Action>{
                               {"asf.c", Action::ForeignLicense},
                               {"later.c", Action::LicenseOk},
                               {"none.c", Action::LicenseAdded},
                               {"ours.c", Action::LicenseReplaced},
                               {"same.c", Action::LicenseOk},
                               {"spdx.c", Action::ForeignLicense},
                               {"theirs.c", Action::ForeignLicense}}));
  using Owner = std::pair<std::vector<std::string>, std::string>;
  EXPECT_EQ(whole.owners, (std::map<std::string, Owner>{
                              {"asf.c", {{}, ""}},
                              {"ours.c", {{"A"}, ""}},
                              {"same.c", {{}, "MIT"}},
                              {"spdx.c", {{}, "GPL-2.0"}},
                              {"theirs.c", {{"Mini Lib Authors", "A"}, ""}}}));
  EXPECT_EQ(whole.written.size(), 2u);
  for (std::size_t chunk : {160, 256}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    const Ran windowed = run(chunk);
    EXPECT_EQ(windowed.actions, whole.actions);
    EXPECT_EQ(windowed.owners, whole.owners);
    EXPECT_EQ(windowed.written, whole.written);
  }
}

// Years in a file read through windows: a header found in a later window
// tells whether its years are behind, and one whose years run is too long
// for the windows' overlap is judged from the file read whole.
TEST(StyledRun, WindowsJudgeYearsAsTheWholeContent) {
  const std::string filler(300, 'x');
  // Longer than any window here.
  std::string longRun;
  for (int year = 1990; year < 2019; ++year) {
    longRun += std::to_string(year) + ", ";
  }
  longRun += "2019-2024";
  const std::map<std::string, std::string> contents = {
      {"late.c", filler + "\n// Copyright 2019 A\n// MIT\n" + filler},
      {"now.c", filler + "\n// Copyright 2019-2026 A\n// MIT\n" + filler},
      {"long.c",
       filler + "\n// Copyright " + longRun + " A\n// MIT\n" + filler},
      {"longnow.c", filler + "\n/*\n * Copyright " + longRun +
                        ", 2026 A\n * MIT\n */\n" + filler},
  };
  const std::map<std::string, Action> want = {
      {"late.c", Action::YearOutOfDate},
      {"now.c", Action::LicenseOk},
      {"long.c", Action::YearOutOfDate},
      {"longnow.c", Action::LicenseOk},
  };
  for (const std::size_t chunk :
       {std::size_t{1} << 20, std::size_t{160}, std::size_t{256}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    CountingIo io;
    io.files["h.txt"] = std::string(kHeaderFile);
    for (const auto& [name, content] : contents) {
      io.addFile(name, content);
    }
    Options o;
    o.Styles = true;
    o.LicensePath = "h.txt";
    o.Extensions = {".c"};
    o.Year = 2026;
    o.CheckYear = true;
    RunSettings s;
    s.workers = 2;
    s.chunkBytes = chunk;
    Result<Stats> r = processFilesWith(o, io, s);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(byPath(r.value()), want);
    // Only the two long runs need the whole file.
    EXPECT_EQ(io.whole, chunk > 4096 ? 0 : 2);
    EXPECT_TRUE(io.written().empty());
  }
}

// Which files a run in styles selects: its extensions, its file names
// (without regard to ASCII case), and with AllTypes every type with a style.
TEST(StyledRun, SelectsByExtensionNameOrEveryStyledType) {
  struct Case {
    std::vector<std::string> extensions, names;
    bool allTypes;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      {{".c"}, {}, false, {"a.c"}},
      {{}, {"dockerfile"}, false, {"d/Dockerfile"}},
      {{".json"}, {"Makefile"}, false, {"Makefile", "p.json"}},
      {{}, {}, true, {"Makefile", "a.c", "d/Dockerfile", "s.py"}},
  };
  for (const Case& c : cases) {
    FakeIo io;
    io.files["h.txt"] = std::string(kHeaderFile);
    for (const char* path : {"a.c", "d/Dockerfile", "Makefile", "p.json",
                             "s.py", "notes.txt", "README.md"}) {
      io.addFile(path, "x\n");
    }
    Options o;
    o.Styles = true;
    o.LicensePath = "h.txt";
    o.Extensions = c.extensions;
    o.FileNames = c.names;
    o.AllTypes = c.allTypes;
    Result<Stats> r = processFilesWith(o, io, RunSettings{});
    ASSERT_TRUE(r) << r.error().message;
    std::vector<std::string> got;
    for (const auto& [path, action] : byPath(r.value())) {
      got.push_back(path);
    }
    EXPECT_EQ(got, c.selected);
  }
}

// Header bytes the caller has read already (the companions read a
// repository's header files where they judge them) are the ones used: the
// paths are never opened, so whatever took their place since is not read.
// Here they name nothing: opening either would fail the run.
TEST(StyledRun, HeaderBytesGivenAreUsedInPlaceOfThePaths) {
  FakeIo io;
  io.addFile("old.c", "/*\n * Copyright 2019 A\n * BSD\n */\nint old;\n");
  io.addFile("none.c", "int none;\n");
  Options o;
  o.Styles = true;
  o.Add = true;
  o.Replace = true;
  o.LicensePath = "h.txt";
  o.LicenseBytes = std::string(kHeaderFile);
  o.OldHeaders = {"old.txt"};
  o.OldHeaderBytes = {"/*\n * Copyright 2019 A\n * BSD\n */\n"};
  o.Extensions = {".c"};
  Result<Stats> r = processFilesWith(o, io, RunSettings{});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(byPath(r.value()), (std::map<std::string, Action>{
                                   {"none.c", Action::LicenseAdded},
                                   {"old.c", Action::LicenseReplaced}}));
  const auto written = io.written();
  EXPECT_EQ(written.at("none.c"), std::string(kHeaderFile) + "\nint none;\n");
  EXPECT_EQ(written.at("old.c"),
            "/*\n * Copyright 2019-2026 A\n * MIT\n */\n\nint old;\n");
}

}  // namespace
}  // namespace quillmark::process
