/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// quillmark-pre-commit and the years of the header's copyright lines:
// --update-year, --year and the years of the headers it writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_binary.h"
#include "temp_tree.h"
#include "years_table.h"

namespace quillmark {
namespace {

using testing::RunOutput;
using testing::TempTree;
namespace years = testing::years;

RunOutput hook(const TempTree& t, std::vector<std::string> args,
               std::vector<std::string> env = {"TERM=dumb",
                                               years::kEpoch2026}) {
  return testing::runIn(QUILLMARK_PRE_COMMIT_BINARY, t.root(), std::move(args),
                        testing::ChildUser::same, std::move(env));
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const years::Style& style : years::styles()) {
    for (const char* eol : {"\n", "\r\n"}) {
      out.push_back(years::nameOf(style, eol));
    }
  }
  return out;
}

// Only the years change, to what the table says, in every style and line
// end; --check names what --update-year would change and changes nothing.
TEST(PreCommitYears, UpdateYearRewritesOnlyTheYears) {
  for (const years::Row& row : years::rows()) {
    if (!row.options.empty() && row.options[0] == "--exact-year") {
      continue;  // years as written: nothing to update
    }
    SCOPED_TRACE(row.line + " / " + row.headerLine + " / " + row.text);
    TempTree t;
    years::writeRow(t, row);
    std::vector<std::string> args = {"--update-year", "h.txt"};
    for (const std::string& name : names()) {
      args.push_back(name);
    }
    const bool changes = row.line != row.after;
    std::vector<std::string> checked = args;
    checked.insert(checked.begin(), "--check");
    const RunOutput looked = hook(t, checked);
    EXPECT_EQ(looked.status,
              changes || row.outcome.starts_with(years::kOther) ? 1 : 0)
        << looked.out;
    if (changes) {
      EXPECT_NE(looked.out.find("lf.c: " + years::kOutOfDate + "\n"),
                std::string::npos)
          << looked.out;
    }

    const RunOutput ran = hook(t, args);
    EXPECT_EQ(ran.status, changes ? 1 : 0) << ran.out << ran.err;
    for (const years::Style& style : years::styles()) {
      for (const std::string eol : {"\n", "\r\n"}) {
        const std::string name = years::nameOf(style, eol);
        EXPECT_EQ(t.read(name), years::fileOf(style, row.after, row.text, eol))
            << name;
        if (changes) {
          EXPECT_NE(
              ran.out.find(name + ": updated the license header's year\n"),
              std::string::npos)
              << ran.out;
        }
      }
    }
    // What is brought up to date stays so; another licence is left as it
    // is without failing the hook.
    EXPECT_EQ(hook(t, args).status, 0);
  }
}

// A header the hook writes carries the header file's years as written,
// unless a year is given; one that replaces a header keeps that header's
// first year.
TEST(PreCommitYears, WrittenHeadersCarryTheYearAsAsked) {
  const std::string header =
      "Copyright 2026 Acme Corp\n\n" + years::kText + "\n";
  auto block = [](const std::string& line) {
    return "/*\n * " + line + "\n *\n * " + years::kText + "\n */\n\n";
  };
  const std::string old =
      "/*\n * Copyright 2019-2021 Acme Corp\n * Licensed under the BSD "
      "License.\n */\n\nint b;\n";
  struct Case {
    std::vector<std::string> options;
    std::string added;     // the copyright line written into a.c
    std::string replaced;  // and into b.c, which held another licence
  };
  const Case cases[] = {
      // A replaced header keeps its first year, with or without --year.
      {{}, "Copyright 2026 Acme Corp", "Copyright 2019-2026 Acme Corp"},
      {{"--year", "2030"},
       "Copyright 2030 Acme Corp",
       "Copyright 2019-2030 Acme Corp"},
      {{"--update-year"},
       "Copyright 2026 Acme Corp",
       "Copyright 2019-2026 Acme Corp"},
      {{"--update-year", "--year", "2020"},
       "Copyright 2020 Acme Corp",
       "Copyright 2019-2021 Acme Corp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "as written" : c.options.back());
    TempTree t;
    t.write("h.txt", header);
    t.write("a.c", "int a;\n");
    t.write("b.c", old);
    std::vector<std::string> args = c.options;
    for (const char* a : {"--replace", "h.txt", "a.c", "b.c"}) {
      args.push_back(a);
    }
    // The clock's year is not the epoch's: only what is given counts.
    const RunOutput ran =
        hook(t, args, {"TERM=dumb", "SOURCE_DATE_EPOCH=1782864000"});
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_EQ(t.read("a.c"), block(c.added) + "int a;\n");
    EXPECT_EQ(t.read("b.c"), block(c.replaced) + "int b;\n");
  }
}

TEST(PreCommitYears, UsageErrors) {
  TempTree t;
  t.write("h.txt", "Copyright 2026 Acme Corp\n");
  struct Case {
    std::vector<std::string> options;
    std::string env, err;
  };
  const Case cases[] = {
      {{"--year", "999"},
       "",
       "quillmark-pre-commit: --year needs a year of four digits, 1000 to "
       "2999, not \"999\""},
      {{"--update-year"},
       "SOURCE_DATE_EPOCH=12x",
       "quillmark-pre-commit: SOURCE_DATE_EPOCH is not a time in seconds of "
       "the years 1000 to 2999: \"12x\""},
      {{"--exact-year", "--update-year"},
       "",
       "quillmark-pre-commit: --exact-year cannot be given with --year or "
       "--update-year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = c.options;
    args.push_back("h.txt");
    std::vector<std::string> env = {"TERM=dumb"};
    if (!c.env.empty()) {
      env.push_back(c.env);
    }
    const RunOutput ran = hook(t, args, env);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), c.err);
  }
}

}  // namespace
}  // namespace quillmark
