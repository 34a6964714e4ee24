/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/copyright.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::process {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

TEST(Copyright, MarkerOfALine) {
  struct Case {
    std::string_view line;
    std::size_t want;  // kNone: not a copyright line
  };
  const Case cases[] = {
      {"Copyright 2019 Acme", 0},
      {" * copyright 2019 Acme", 3},
      {"# COPYRIGHT Acme", 2},
      {"(c) 2019 Acme", 0},
      {"// (C) Acme", 3},
      {"\xC2\xA9 2019 Acme", 0},
      {"Acme (c) 2019, Copyright", 5},
      {"Copyrighted material", kNone},
      {"noncopyright", kNone},
      {"Licensed under the MIT License", kNone},
      {"(d) 2019", kNone},
      {"", kNone},
      // A mark touching a comment's marker is one; one in a call, a path or
      // a name is none.
      {"//Copyright 2019 Acme", 2},
      {"/*(c) 2019 Acme */", 2},
      {"Copyright2019 Acme", 0},
      {"f(c) 2019", kNone},
      {"Acme_(c) 2019", kNone},
      {"see COPYRIGHT.txt 2019", kNone},
      {"see https://example.org/copyright 2019", kNone},
      {"copyright_notice 2019", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(copyrightMarker(c.line).value_or(kNone), c.want);
  }
}

TEST(Copyright, YearsOfALine) {
  struct Case {
    std::string_view line;
    std::string_view want;  // the run's bytes; empty: none
  };
  const Case cases[] = {
      {"Copyright 2019 Acme", "2019"},
      {"f(c) 2019 returns", ""},
      {"Copyright 2019-2024 Acme", "2019-2024"},
      {"Copyright 2019 - 2024 Acme", "2019 - 2024"},
      {"Copyright 2019\xE2\x80\x93"
       "2024 Acme",
       "2019\xE2\x80\x93"
       "2024"},
      {"Copyright 2019, 2021-2024, Acme", "2019, 2021-2024"},
      {"Copyright 2019,2021 Acme", "2019,2021"},
      {"Copyright Acme 2019.", "2019"},
      {"(c) 1999 Acme", "1999"},
      {"\xC2\xA9"
       "2099 Acme",
       "2099"},
      {" * Copyright (C) 2019-20 Acme", "2019"},
      {"Copyright 2019- Acme", "2019"},
      {"Copyright 3019 0999 Acme", ""},
      {"Copyright 12019 2019a v2019 Acme", ""},
      {"Copyright Acme", ""},
      {"2019 Acme", ""},
      {"Acme 2019, Copyright 2020", "2020"},
      {"Copyright 2012 - present Acme", "2012 - present"},
      {"Copyright 2012-Present, Acme", "2012-Present"},
      {"Copyright 2012\xE2\x80\x93PRESENT Acme", "2012\xE2\x80\x93PRESENT"},
      {"Copyright 2012 - presently Acme", "2012"},
      {"Copyright 2012, present Acme", "2012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<YearsRun> run = yearsOf(c.line);
    const std::string_view got =
        run ? c.line.substr(run->begin, run->end - run->begin) : "";
    EXPECT_EQ(got, c.want);
  }
}

TEST(Copyright, YearsBroughtToAYear) {
  struct Case {
    std::string_view run;
    int year;
    std::optional<std::string> want;  // nothing: the run stays
  };
  const Case cases[] = {
      {"2019", 2026, "2019-2026"},
      {"2019-2024", 2026, "2019-2026"},
      {"2019 - 2024", 2026, "2019 - 2026"},
      {"2019\xE2\x80\x93"
       "2024",
       2026,
       "2019\xE2\x80\x93"
       "2026"},
      {"2019, 2021", 2026, "2019, 2021-2026"},
      {"2019,2021-2022", 2026, "2019,2021-2026"},
      {"2019-2019", 2026, "2019-2026"},
      {"1999", 2026, "1999-2026"},
      {"2019, 2026", 2026, std::nullopt},
      {"2026", 2026, std::nullopt},
      {"2099", 2026, std::nullopt},
      {"2019-2099", 2026, std::nullopt},
      {"Acme", 2026, std::nullopt},
      // "present" reaches every year.
      {"2012 - present", 2026, std::nullopt},
      {"2010, 2012-Present", 2999, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    EXPECT_EQ(updatedYears(c.run, c.year), c.want);
    EXPECT_EQ(yearsFor(c.run, c.year), c.want.value_or(std::string(c.run)));
  }
}

TEST(Copyright, HolderOfALine) {
  struct Case {
    std::string_view line;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Copyright 2019 Acme Corp", "Acme Corp"},
      {"Copyright Acme 2019", "Acme"},
      {"Copyright Acme 2019 Labs", "Acme Labs"},
      {" * Copyright (c) 2019-2024 Acme Corp.", "Acme Corp"},
      {"// (C) 2019, 2021 Acme, Inc. All Rights Reserved.", "Acme, Inc"},
      {"# \xC2\xA9 2019 \xC3\x89"
       "cole   des\tMines;",
       "\xC3\x89"
       "cole des Mines"},
      {"-- Copyright 2019\xE2\x80\x93"
       "2020 Acme",
       "Acme"},
      {"<!-- Copyright 2019 Acme -->", "Acme"},
      {"/* Copyright 1999 Old Corp. */", "Old Corp"},
      {";; Copyright: 2019 Acme", "Acme"},
      {"SPDX-FileCopyrightText: 2019 Acme <dev@acme.example>",
       "Acme <dev@acme.example>"},
      // A banner's fields behind a bar are not the holder's.
      {"(c) 2019 Acme | MIT License", "Acme"},
      // Case matters; only the form around the name is cleaned.
      {"Copyright 2019 ACME", "ACME"},
      {"Copyright 2019", std::nullopt},
      {"Copyright (c) All rights reserved.", std::nullopt},
      // Licence wording that uses the word names no holder.
      {" * The above copyright notice shall be included", std::nullopt},
      {"Licensed under the MIT License", std::nullopt},
      {"", std::nullopt},
      // A notice counts wherever it stands on its line.
      {" * Portions Copyright 2015 Other Corp.", "Other Corp"},
      {"Based on code (C) 2012 Other Corp", "Other Corp"},
      {" * @copyright 2015 Other Corp.", "Other Corp"},
      {"(c) 2019 Acme | (c) 2010 Other Corp.", "Acme"},
      {"Acme (c) 2019", std::nullopt},
      {" *    copyright notice, this list of conditions and the following",
       std::nullopt},
      {"THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\"", std::nullopt},
      {" * regarding copyright ownership.  The ASF licenses this file",
       std::nullopt},
      {"// License & terms of use: http://www.unicode.org/copyright.html",
       std::nullopt},
      {" * See the COPYRIGHT file, or COPYRIGHT.txt", std::nullopt},
      // A boxed comment's right edge is no part of the holder.
      {" * Copyright 1998-2016,2017 Free Software Foundation, Inc.        *",
       "Free Software Foundation, Inc"},
      {"Copyright 2012 - present Acme", "Acme"},
      {"f(c) 2019 Acme", std::nullopt},
      // "by" in front of the holder is no part of it.
      {" * Copyright (c) 1997 by Procom Technology,Inc.",
       "Procom Technology,Inc"},
      {"Copyright by Acme 2019", "Acme"},
      // "(c)" touching the word before it.
      {" * Copyright(C) 2005, Thomas Gleixner", "Thomas Gleixner"},
      {" *  GPLv2, Copyright(c) 2017 Jesper Brouer, Red Hat, Inc.",
       "Jesper Brouer, Red Hat, Inc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(holderOf(c.line), c.want);
  }
  EXPECT_EQ(cleanHolder("  Acme \t Corp.,  "), "Acme Corp");
  EXPECT_EQ(cleanHolder("By  Acme"), "Acme");
  EXPECT_EQ(cleanHolder("by by Acme"), "Acme");
  EXPECT_EQ(cleanHolder("by"), "");
  EXPECT_EQ(cleanHolder("by, All rights reserved."), "");
  EXPECT_EQ(cleanHolder("Bytes Inc."), "Bytes Inc");
}

// Every notice of a comment counts, wherever it stands, and a holder goes
// on below its notice where the lines say so; licence wording is none.
TEST(Copyright, NoticesOfAComment) {
  struct Case {
    std::string_view comment;
    std::vector<std::string> holders;
    bool nameless;
  };
  const Case cases[] = {
      {"/*\n * Copyright 2019 Ours Inc.\n * Portions Copyright 2015 Other "
       "Corp.\n * Licensed under the GPL-2.0.\n */\n",
       {"Ours Inc", "Other Corp"},
       false},
      {"/*\n * Copyright (c) 2010-2020 Ours Inc.\n *                         "
       "and Other Corp.\n * Licensed under the Apache License.\n */\n",
       {"Ours Inc. and Other Corp"},
       false},
      {"# Copyright 2019 Ours Inc.,\n# Other Corp.\n# MIT\n",
       {"Ours Inc., Other Corp"},
       false},
      {"// (c) 2019 Ours Inc. | (c) 2010 Other Corp. | MIT\n",
       {"Ours Inc", "Other Corp"},
       false},
      // A holder written under its notice, deeper.
      {"/*\n * Copyright (C) 2019\n *\tOther Corp.\n */\n",
       {"Other Corp"},
       false},
      {"/*\n * Copyright (C) 2019\n * Other Corp.\n */\n", {}, true},
      // A notice touching the comment's marker, or missing its blank.
      {"//Copyright 2019 Ours Inc.\n//Copyright2015 Other Corp.\n",
       {"Ours Inc", "Other Corp"},
       false},
      // A page or a file named for copyrights holds no notice.
      {"// see https://example.org/copyright Other Corp\n", {}, false},
      // The years are the notice line's when it has any.
      {"/*\n * Copyright (c)\n *    2019 Other Corp.\n */\n",
       {"Other Corp"},
       false},
      {"/*\n * Copyright 2019 Ours,\n *    2020 Other Corp.\n */\n",
       {"Ours, 2020 Other Corp"},
       false},
      {"/* Copyright 2019 Ours Inc.\n   Copyright 2019 Ours Inc. */",
       {"Ours Inc"},
       false},
      // The BSD clauses, their word on the next line or the same.
      {"/*\n * Copyright 2019 Ours Inc.\n *\n * 1. Redistributions of source "
       "code must retain the above copyright\n *    notice, this list of "
       "conditions and the following disclaimer.\n * 2. Redistributions in "
       "binary form must reproduce the above\n *    copyright notice, this "
       "list of conditions and the following disclaimer.\n * THIS SOFTWARE IS "
       "PROVIDED BY THE COPYRIGHT HOLDERS\n */\n",
       {"Ours Inc"},
       false},
      {"/*\n * Copyright (C) 1996-2022 by\n * David Turner and Werner "
       "Lemberg.\n *\n */\n",
       {"David Turner and Werner Lemberg"},
       false},
      {"# Licensed under the MIT License.\n", {}, false},
      {"# SPDX-FileCopyrightText: 2019 Ours Inc.\n# SPDX-License-Identifier: "
       "MIT\n",
       {"Ours Inc"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    const Notices n = noticesOf(c.comment);
    EXPECT_EQ(n.holders, c.holders);
    EXPECT_EQ(n.nameless, c.nameless);
  }
}

// Markers are looked for many bytes at a time: each form is found at every
// place in a line, after text full of the bytes that start one ("c", "s",
// "(") and of pairs that start no marker ("cs", "(s").
TEST(Copyright, NoticesFoundAtEveryPlaceOfALine) {
  const std::string_view marks[] = {"Copyright", "COPYRIGHT",
                                    "(c)",       "(C)",
                                    "\xC2\xA9",  "SPDX-FileCopyrightText:"};
  for (const std::string_view mark : marks) {
    for (std::size_t lead = 0; lead < 40; ++lead) {
      const std::string filler =
          std::string("cs(s c sc s(cc sS C( ccs ss cC (S Sc cs ")
              .substr(0, lead);
      const std::string line =
          "# " + filler + " " + std::string(mark) + " 2019 Other Corp.\n";
      SCOPED_TRACE(line);
      EXPECT_EQ(noticesOf(line).holders,
                std::vector<std::string>{"Other Corp"});
      EXPECT_EQ(noticesOf("# " + filler + "\n").holders,
                std::vector<std::string>{});
    }
  }
}

// A comment naming many holders is read in one pass: looking each up among
// those found so far took seconds.
TEST(Copyright, NoticesOfALargeCommentInOnePass) {
  std::string many = "/*\n";
  for (int i = 0; i < 50000; ++i) {
    many += " * Copyright 2019 Holder " + std::to_string(i % 25000) + "\n";
  }
  const Notices n = noticesOf(many + " */\n");
  EXPECT_EQ(n.holders.size(), 25000u);
  EXPECT_EQ(n.holders.back(), "Holder 24999");
}

// The value is the whole expression, "MIT OR Apache-2.0" included, without the comment's closing
// sign. A tag with only blanks behind it counts as absent.
TEST(Copyright, SpdxIdentifierOfALine) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"// SPDX-License-Identifier: GPL-2.0", "GPL-2.0"},
      {"/* SPDX-License-Identifier: MIT OR Apache-2.0 */", "MIT OR Apache-2.0"},
      {"<!-- spdx-license-identifier:MIT -->", "MIT"},
      {" * SPDX-License-Identifier:   ", std::nullopt},
      {"# SPDX-FileCopyrightText: 2019 Acme", std::nullopt},
      {"# NOSPDX-License-Identifier: MIT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(spdxOf(c.line), c.want);
  }
}

}  // namespace
}  // namespace quillmark::process

namespace quillmark::process {
namespace {

// Where a run's end is learnt from the end of the text, bytes behind it (in
// a later window) could move it; past kLongestYearsRun nothing is read.
TEST(Copyright, RunsCutByTheTextsEnd) {
  struct Case {
    std::string_view text;
    std::size_t length;
    bool reachedEnd;
  };
  const Case cases[] = {
      {"2019 Acme", 4, false},
      {"2019", 4, true},       // "20190" would be no
                               // year
      {"2019-2024", 9, true},  // nor "2019-20245" a range
      {"2019-", 4, true},      // a range may follow
      {"2019, ", 4, true},     // and a list
      {"2019, 2021 x", 10, false},
      {"201", 0, true},
      {"20x9", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool reachedEnd = false;
    EXPECT_EQ(yearsRunAt(c.text, 0, reachedEnd), c.length);
    EXPECT_EQ(reachedEnd, c.reachedEnd);
  }
  // A run that reaches the bound ends there, whatever follows.
  std::string longRun = "2000";
  while (longRun.size() < kLongestYearsRun + 12) {
    longRun += ", 2001";
  }
  bool reachedEnd = true;
  const std::size_t n = yearsRunAt(longRun, 0, reachedEnd);
  EXPECT_FALSE(reachedEnd);
  EXPECT_LT(n, kLongestYearsRun);
  EXPECT_GE(n, kLongestYearsRun - 6);
  // A year whose last digit is the bound's last byte cannot be told from a
  // longer number ("19999" here): the run ends before it.
  EXPECT_EQ(
      yearsRunAt("2019" + std::string(kLongestYearsRun - 10, ' ') + ", 19999",
                 0),
      4u);
  // So a run that an update lengthened does not grow into such a number,
  // which it ended before when it was shorter.
  const std::string shorter =
      "2019" + std::string(kLongestYearsRun - 15, ' ') + ", 19999";
  EXPECT_EQ(yearsRunAt(shorter, 0), 4u);
  const std::string updated = "2019-2026" + shorter.substr(4);
  EXPECT_EQ(yearsRunAt(updated, 0), 9u);
}

}  // namespace
}  // namespace quillmark::process
