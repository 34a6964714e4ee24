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

#include "fake_io.h"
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

}  // namespace
}  // namespace quillmark::process
