/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The engine's run in comment styles: a file too large for the worker's
// buffer is judged through windows of it, and must be judged as the same
// content held whole.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_io.h"
#include "process/run.h"

namespace quillmark::process {
namespace {

using testing::FakeIo;

constexpr std::string_view kHeaderFile = "/*\n * Copyright 2026 A\n * MIT\n */\n";

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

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
      filler + "\n" + lineHeader,           // the header far behind the start
      std::string(190, 'y') + "\n" + lineHeader + filler,  // across windows
      "// Copyright 1999 Old\n" + filler,   // another licence, first comment
      "#!/bin/sh\n" + filler + std::string(1, '\0'),  // a NUL: no style
  };
  const std::size_t lf = contents.size();
  for (std::size_t i = 0; i < lf; ++i) {
    contents.push_back(crlf(contents[i]));
  }
  Options o;
  o.Styles = true;
  o.LicensePath = "h.txt";
  o.Extensions = {".c"};
  auto run = [&](std::size_t chunk) {
    FakeIo io;
    io.files["h.txt"] = std::string(kHeaderFile);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      io.addFile("f" + std::to_string(i) + ".c", contents[i]);
    }
    RunSettings s;
    s.workers = 2;
    s.chunkBytes = chunk;
    Result<Stats> r = processFilesWith(o, io, s);
    EXPECT_TRUE(r) << r.error().message;
    return r ? byPath(r.value()) : std::map<std::string, Action>{};
  };
  const auto whole = run(1 << 20);
  EXPECT_EQ(whole.at("f0.c"), Action::SkippedAdd);
  EXPECT_EQ(whole.at("f1.c"), Action::LicenseOk);
  EXPECT_EQ(whole.at("f2.c"), Action::LicenseOk);
  EXPECT_EQ(whole.at("f3.c"), Action::SkippedReplace);
  EXPECT_EQ(whole.at("f4.c"), Action::NoCommentStyle);
  for (std::size_t chunk : {128, 200, 256}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_EQ(run(chunk), whole);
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
    for (const char* path :
         {"a.c", "d/Dockerfile", "Makefile", "p.json", "s.py", "notes.txt",
          "README.md"}) {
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

}  // namespace
}  // namespace quillmark::process
