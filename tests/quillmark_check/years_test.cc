/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// quillmark-check and the years of the header's copyright lines.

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

// Runs the quillmark-check binary on small temporary trees and compares its exit status and output
// with what the years in the headers call for. Each test fills a TempTree from the shared table of
// rows, puts the options before the positional h.txt, "." and file types, and hands both to the
// one runner here. A test that depends on where the current year comes from passes its own
// environment in place of the default.
RunOutput check(const TempTree& t, std::vector<std::string> args,
                std::vector<std::string> env = testing::plainEnv()) {
  return testing::runIn(QUILLMARK_CHECK_BINARY, t.root(), std::move(args),
                        testing::ChildUser::same, std::move(env));
}

TEST(CheckYears, EachRowInEveryStyleAndLineEnd) {
  for (const years::Row& row : years::rows()) {
    SCOPED_TRACE(row.line + " / " + row.headerLine + " / " +
                 (row.options.empty() ? "" : row.options[0]));
    // A fresh tree for each row keeps the count at six: three file types, each with LF and CR LF
    // ends.
    TempTree t;
    years::writeRow(t, row);
    std::vector<std::string> args = row.options;
    for (const char* a : {"h.txt", ".", "c", "py", "html"}) {
      args.push_back(a);
    }
    const RunOutput ran = check(t, args, {"TERM=dumb", years::kEpoch2026});
    std::string want;
    // An empty outcome stands for files in order: they get no line of their own, and the exit
    // status is 0.
    if (!row.outcome.empty()) {
      for (const std::string name :
           {"crlf.c", "crlf.html", "crlf.py", "lf.c", "lf.html", "lf.py"}) {
        want += name + std::string(": ") + row.outcome + "\n";
      }
    }
    const bool late = row.outcome == years::kOutOfDate;
    const bool other = row.outcome.starts_with(years::kOther);
    // Files out of date count neither as ok nor as another header: their summary has 0 in those
    // places and ends in ", 6 year out of date".
    want += std::string("checked 6 files: ") +
            (row.outcome.empty() ? "6" : "0") + " ok, 0 no license header, " +
            (other ? "6" : "0") + " another license header, 0 errors" +
            (late ? ", 6 year out of date" : "") + "\n";
    EXPECT_EQ(ran.out, want) << ran.err;
    EXPECT_EQ(ran.status, row.outcome.empty() ? 0 : 1) << ran.err;
  }
}

TEST(CheckYears, JsonNamesTheOutcome) {
  TempTree t;
  years::writeRow(t, years::rows()[1]);
  const RunOutput ran =
      check(t, {"--format", "json", "--year", "2026", "h.txt", ".", "c"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find("{\"path\": \"lf.c\", \"outcome\": "
                         "\"year_out_of_date\""),
            std::string::npos)
      << ran.out;
  // With c as the only type, just lf.c and crlf.c are judged, hence 2.
  EXPECT_NE(ran.out.find(", \"year_out_of_date\": 2}"), std::string::npos)
      << ran.out;
}

// The current year: --year, else SOURCE_DATE_EPOCH, else the clock; a bad
// value of either is a usage error that names it.
TEST(CheckYears, WhereTheYearComesFrom) {
  TempTree t;
  years::writeRow(t, years::rows()[0]);  // 2019
  struct Case {
    std::vector<std::string> options;
    std::string epoch;
    int status;
    std::string err;  // the first line of the standard error, if any
  };
  // 1782864000 falls in 2026, so the first row passes only if --year outranks the environment.
  // 1546300799 is one second before 2019 begins in UTC: a header year later than the current one
  // is not out of date.
  const Case cases[] = {
      {{"--year", "2019"}, "SOURCE_DATE_EPOCH=1782864000", 0, ""},
      {{"--update-year"}, "SOURCE_DATE_EPOCH=1546300800", 0, ""},  // 2019-01-01
      {{"--update-year"}, "SOURCE_DATE_EPOCH=1546300799", 0, ""},  // 2018
      {{"--update-year"}, "SOURCE_DATE_EPOCH=1782864000", 1, ""},
      {{"--update-year"}, "", 1, ""},  // the clock's year is later than 2019
      {{}, "SOURCE_DATE_EPOCH=soon", 0, ""},  // not asked for
      {{"--update-year"},
       "SOURCE_DATE_EPOCH=soon",
       2,
       "quillmark-check: SOURCE_DATE_EPOCH is not a time in seconds of the "
       "years 1000 to 2999: \"soon\""},
      {{"--update-year"},
       "SOURCE_DATE_EPOCH=99999999999",
       2,
       "quillmark-check: SOURCE_DATE_EPOCH is not a time in seconds of the "
       "years 1000 to 2999: \"99999999999\""},
      {{"--year", "26"},
       "",
       2,
       "quillmark-check: --year needs a year of four digits, 1000 to 2999, "
       "not \"26\""},
      {{"--year", "2026", "--exact-year"},
       "",
       2,
       "quillmark-check: --exact-year cannot be given with --year or "
       "--update-year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch + (c.options.empty() ? "" : " " + c.options[0]));
    std::vector<std::string> args = c.options;
    for (const char* a : {"h.txt", ".", "c"}) {
      args.push_back(a);
    }
    std::vector<std::string> env = {"TERM=dumb"};
    // An empty epoch leaves the variable out of the environment altogether, so the clock decides.
    if (!c.epoch.empty()) {
      env.push_back(c.epoch);
    }
    const RunOutput ran = check(t, args, env);
    EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
    // Without a newline, find gives npos and substr keeps the whole text, so an empty standard
    // error equals an empty err.
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), c.err);
  }
}

}  // namespace
}  // namespace quillmark
