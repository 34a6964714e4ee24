/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The decision on a content held whole, with its rewrite.

#include "process/decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_io.h"
#include "process/file_rules.h"
#include "process/run.h"

namespace quillmark::process {
namespace {

using testing::FakeIo;

// Passes whole contents to File and checks both the action it returns and what reached the fake
// io. Each call table row gets a fresh FakeIo, so no write carries over to the next. Rows that
// skip, or whose write is made to fail, must leave nothing written. kHeader has blank lines around
// its comment, and kNew is the trimmed form that is searched for and written.
constexpr std::string_view kHeader = "\n\n/* Licensed under X */\n";
constexpr std::string_view kNew = "/* Licensed under X */";

Options addReplace(bool add, bool replace) {
  Options o;
  o.Add = add;
  o.Replace = replace;
  return o;
}

TEST(ProcessDecision, Table) {
  struct Case {
    const char* what;
    std::string content;
    bool add, replace, failWrite;
    Action want;
    std::optional<std::string> written;
  };
  // Both rewrites end in the same text: the licence comment of one and the leading blank lines of
  // the other give way to the header and one blank line.
  const std::string other = "/* Copyright Acme */\nint x;\n";
  const std::string bare = "\n\nint x;\n";
  // clang-format off
  const Case cases[] = {
      {"holds the header", "int a;\n/* Licensed under X */\n", true, true, false, Action::LicenseOk, {}},
      {"header below another licence", other + std::string(kNew) + "\n", true, true, false, Action::LicenseOk, {}},
      {"other licence, no -r", other, true, false, false, Action::SkippedReplace, {}},
      {"other licence, -r", other, false, true, false, Action::LicenseReplaced, std::string(kNew) + "\n\nint x;\n"},
      {"other licence, -r, write fails", other, false, true, true, Action::OperationError, {}},
      {"no licence, no -a", bare, false, true, false, Action::SkippedAdd, {}},
      {"no licence, -a", bare, true, false, false, Action::LicenseAdded, std::string(kNew) + "\n\nint x;\n"},
      {"no licence, -a, write fails", bare, true, false, true, Action::OperationError, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo io;
    // Failures are keyed by path, so this must be the name given to File.
    if (c.failWrite) {
      io.failingWrites.insert("f.c");
    }
    EXPECT_EQ(File("f.c", c.content, kHeader, addReplace(c.add, c.replace), io),
              c.want);
    auto written = io.written();
    if (c.written) {
      // Checked before the lookup, since operator[] would insert an empty entry for a missing
      // write.
      ASSERT_EQ(written.count("f.c"), 1u);
      EXPECT_EQ(written["f.c"], *c.written);
    } else {
      EXPECT_TRUE(written.empty());
    }
  }
}

// A header that trims to nothing, a no-break space included, counts as present even in an empty
// file, so neither option writes.
TEST(ProcessDecision, BlankHeaderIsInEveryFile) {
  for (std::string_view header : {"", " \n\t\r\n", "\xC2\xA0\n"}) {
    FakeIo io;
    EXPECT_EQ(
        File("f.c", "/* Copyright */\n", header, addReplace(true, true), io),
        Action::LicenseOk);
    EXPECT_EQ(File("f.c", "", header, addReplace(true, true), io),
              Action::LicenseOk);
    EXPECT_TRUE(io.written().empty());
  }
}

// A file larger than the bytes its first comment is judged from: the gate
// reads it through windows of its buffer, the hook holds it whole, and
// both judge it alike. A first comment that runs past those bytes is
// someone else's, named only by its whole lines; the header itself counts
// wherever it lies.
TEST(ProcessDecision, ALargeFileIsJudgedAlikeWholeOrThroughWindows) {
  const std::string filler = " * " + std::string(76, 'y') + "\n";
  std::string longBlock;  // comment lines well past the judged head
  while (longBlock.size() < kJudgedHead + 4096) {
    longBlock += filler;
  }
  // A run of // lines whose holder line is cut at the head's edge.
  std::string cutRun = "// notes\n";
  const std::string line = "// " + std::string(76, 'x') + "\n";
  while (cutRun.size() + line.size() < kJudgedHead - 20) {
    cutRun += line;
  }
  cutRun += "//" + std::string(kJudgedHead - 23 - cutRun.size(), ' ') + "\n";
  cutRun += "// Copyright 2020 Ours Inc.\n";  // "Ou" ends the head
  const std::string ours = "/*\n * Copyright 2019 Ours Inc.\n";
  // Code up to where the header, behind it, runs across the head's edge.
  std::string codeToEdge = "int x;\n";
  while (codeToEdge.size() + 80 < kJudgedHead - 20) {
    codeToEdge += "int " + std::string(74, 'y') + ";\n";
  }
  codeToEdge += "//" + std::string(kJudgedHead - 21 - codeToEdge.size(), ' ');
  codeToEdge += "\n";
  const std::string code = "int x;\n" + std::string(kJudgedHead, ';') + "\n";
  const std::string header =
      "Copyright 2026 Ours Inc.\nSPDX-License-Identifier: MIT\n";
  const std::string held =
      "/*\n * Copyright 2026 Ours Inc.\n * SPDX-License-Identifier: MIT\n */\n";
  // A replaced header of ours keeps its first year.
  const std::string replacedBy =
      "/*\n * Copyright 2019-2026 Ours Inc.\n * SPDX-License-Identifier: "
      "MIT\n */\n";
  struct Row {
    const char* what;
    std::string content;
    Action action;  // with Add and Replace
    std::vector<std::string> holders;
    std::string spdx;
  };
  const Row rows[] = {
      {"a holder cut at the edge is not named",
       cutRun + "int x;\n",
       Action::ForeignLicense,
       {},
       ""},
      {"another holder beyond the edge",
       ours + longBlock + " * Copyright 2015 Other Corp.\n */\nint x;\n",
       Action::ForeignLicense,
       {"Ours Inc"},
       ""},
      {"our identifier, and more beyond the edge",
       "/*\n * SPDX-License-Identifier: MIT\n" + longBlock + " */\nint x;\n",
       Action::ForeignLicense,
       {},
       "MIT"},
      {"no licence seen before the edge",
       "/*\n" + longBlock + " */\n" + code,
       Action::ForeignLicense,
       {},
       ""},
      {"ours, ending inside the head",
       ours + " */\n" + code,
       Action::LicenseReplaced,
       {"Ours Inc"},
       ""},
      {"the header inside the long comment",
       "/*\n" + held + longBlock + " */\nint x;\n",
       Action::LicenseOk,
       {},
       ""},
      {"the header across the head's edge",
       codeToEdge + held + "int y;\n",
       Action::LicenseOk,
       {},
       ""},
      {"the header beyond the long comment",
       ours + longBlock + " */\n" + held,
       Action::LicenseOk,
       {},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeIo io;
    Options o;
    o.Styles = true;
    o.Add = o.Replace = true;
    Result<StyleRules> rules = makeStyleRules(header, "h.txt", o, io);
    ASSERT_TRUE(rules) << rules.error().message;
    // The hook: the content held whole.
    const Styled whole = judge("f.c", row.content, rules.value());
    EXPECT_EQ(whatToDo(whole, rules.value(), o), row.action);
    const LicenceOwner owner =
        whole.judged.owner.value_or(LicenceOwner{{"none"}, ""});
    if (row.action != Action::LicenseOk) {
      EXPECT_EQ(owner, (LicenceOwner{row.holders, row.spdx}));
    }
    std::optional<std::string> rewritten;
    // The gate and the engine: a buffer the size of the head, smaller ones,
    // and one that holds the file whole.
    for (const std::size_t bytes :
         {kJudgedHead, std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(bytes);
      FakeIo files;
      files.addFile("f.c", row.content);
      Buffer buffer;
      const Outcome got = decideFile("f.c", FileId{}, buffer, {}, o, files,
                                     bytes, &rules.value());
      EXPECT_EQ(got.action, row.action) << got.reason;
      if (row.action != Action::LicenseOk) {
        EXPECT_EQ(got.owner.value_or(LicenceOwner{{"none"}, ""}), owner);
      }
      const auto written = files.written();
      ASSERT_EQ(written.size(), rewrites(row.action) ? 1u : 0u);
      if (!written.empty()) {
        const std::string& put =
            row.action == Action::LicenseReplaced ? replacedBy : held;
        EXPECT_EQ(written.at("f.c").substr(0, put.size()), put);
        EXPECT_EQ(rewritten.value_or(written.at("f.c")), written.at("f.c"));
        rewritten = written.at("f.c");
      }
    }
  }
}

}  // namespace
}  // namespace quillmark::process
