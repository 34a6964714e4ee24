/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/style_recognition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "line_ends.h"

using quillmark::testing::crlf;
using quillmark::testing::lf;

namespace qp = quillmark::process;
using qp::Family;
using qp::Verdict;

namespace {

qp::FileStyle styleOf(std::string_view path) {
  return *qp::StyleTable().styleFor(path);
}

const qp::HeaderText kHeader = qp::headerText(
    "Copyright 2024 Acme Corp.\n\nLicensed under the MIT "
    "licence.\n");

TEST(HeaderForms, EveryRenderingIsFoundInEitherLineEnd) {
  const qp::HeaderForms forms(kHeader);
  for (const qp::FamilyForm& f : qp::kFamilies) {
    for (qp::LineEnd end : {qp::LineEnd::lf, qp::LineEnd::crlf}) {
      const auto& header = forms.insertion(f.family, end);
      ASSERT_TRUE(header) << f.name;
      const std::string body = end == qp::LineEnd::crlf ? "x\r\n" : "x\n";
      const std::string content = header.value() + body;
      EXPECT_TRUE(forms.foundIn(content, 0, qp::bit(f.family))) << f.name;
      // The line ends of the file, not of the header, do not matter.
      EXPECT_TRUE(forms.foundIn(lf(content), 0, qp::bit(f.family))) << f.name;
      EXPECT_TRUE(forms.foundIn(crlf(lf(content)), 0, qp::bit(f.family)))
          << f.name;
    }
  }
}

TEST(HeaderForms, FindsOnlyTheStylesTheTypeAccepts) {
  const qp::HeaderForms forms(kHeader);
  const std::string block =
      forms.insertion(Family::block, qp::LineEnd::lf).value() + "x\n";
  const std::string line =
      forms.insertion(Family::line, qp::LineEnd::lf).value() + "x\n";
  const std::string hash =
      forms.insertion(Family::hash, qp::LineEnd::lf).value() + "x\n";
  struct Case {
    std::string_view path;
    const std::string* content;
    bool found;
  };
  const Case cases[] = {
      {"a.c", &block, true},   {"a.c", &line, true},    {"a.go", &block, true},
      {"a.go", &line, true},   {"a.css", &block, true}, {"a.css", &line, false},
      {"a.c", &hash, false},   {"a.py", &hash, true},   {"a.py", &block, false},
      {"a.sql", &hash, false}, {"a.sql", &block, true},
  };
  for (const Case& c : cases) {
    const auto j = qp::judgeContent(*c.content, styleOf(c.path), forms);
    EXPECT_EQ(j.verdict == Verdict::hasHeader, c.found) << c.path << "\n"
                                                        << *c.content;
  }
}

TEST(HeaderForms, NearMissesAreNotTheHeader) {
  const qp::HeaderForms forms(kHeader);
  for (std::string_view content : {
           // A changed word.
           "# Copyright 2024 Acme Corp.\n#\n# Licensed under the BSD "
           "licence.\n",
           // Another holder.
           "# Copyright 2024 Acme Inc.\n#\n# Licensed under the MIT "
           "licence.\n",
           // A wider prefix.
           "#  Copyright 2024 Acme Corp.\n#\n#  Licensed under the MIT "
           "licence.\n",
           // The blank comment line missing.
           "# Copyright 2024 Acme Corp.\n\n# Licensed under the MIT "
           "licence.\n",
           // A lone CR is not a line end.
           "# Copyright 2024 Acme Corp.\r#\r# Licensed under the MIT "
           "licence.\n",
       }) {
    EXPECT_FALSE(forms.foundIn(content, 0, qp::bit(Family::hash))) << content;
  }
  // Another year is a near miss only when years are compared as written.
  const std::string_view otherYear =
      "# Copyright 2025 Acme Corp.\n#\n# Licensed under the MIT licence.\n";
  EXPECT_TRUE(forms.foundIn(otherYear, 0, qp::bit(Family::hash)));
  EXPECT_FALSE(qp::HeaderForms(kHeader, {.exact = true})
                   .foundIn(otherYear, 0, qp::bit(Family::hash)));
  // The header counts only behind what stays first.
  const std::string header =
      forms.insertion(Family::hash, qp::LineEnd::lf).value();
  EXPECT_FALSE(forms.foundIn(header, 1, qp::bit(Family::hash)));
  EXPECT_TRUE(forms.foundIn("#!/bin/sh\n" + header, 10, qp::bit(Family::hash)));
}

TEST(HeaderForms, TheHeaderFilesOwnBlockIsTheBlockRendering) {
  const qp::HeaderForms forms(
      qp::headerText("/**\n ** Copyright 2024 Acme Corp.\n **/\n"));
  EXPECT_TRUE(forms.foundIn("int a;\n/**\n ** Copyright 2024 Acme Corp.\n **/",
                            0, qp::bit(Family::block)));
  EXPECT_FALSE(forms.foundIn("/*\n * Copyright 2024 Acme Corp.\n */\n", 0,
                             qp::bit(Family::block)));
  EXPECT_TRUE(forms.foundIn("// * Copyright 2024 Acme Corp.\n", 0,
                            qp::bit(Family::line)));
}

TEST(HeaderForms, KeepsTheRefusalOfAFamily) {
  const qp::HeaderForms forms(qp::headerText("# a */ b -- c\n"));
  EXPECT_FALSE(forms.insertion(Family::block, qp::LineEnd::lf));
  EXPECT_FALSE(forms.insertion(Family::markup, qp::LineEnd::crlf));
  ASSERT_TRUE(forms.insertion(Family::line, qp::LineEnd::lf));
  EXPECT_TRUE(forms.foundIn("// a */ b -- c\n", 0,
                            qp::bit(Family::line) | qp::bit(Family::block)));
}

// The first comment of a file, judged as another licence header or not.
struct LicenceCase {
  std::string_view name;
  std::string_view path;
  std::string_view content;
  // The comment a replace removes; empty when it is no licence header.
  std::string_view other;
};

const LicenceCase kLicenceCases[] = {
    {"block notice", "a.c", "/*\n * Copyright (c) 2019 Foo Inc.\n */\nint x;\n",
     "/*\n * Copyright (c) 2019 Foo Inc.\n */\n"},
    {"SPDX line", "a.c", "// SPDX-License-Identifier: GPL-2.0\n#include <x>\n",
     "// SPDX-License-Identifier: GPL-2.0\n"},
    {"run of // lines", "a.go",
     "// Copyright The Go Authors.\n// Use is governed by a licence.\n\n"
     "package a\n",
     "// Copyright The Go Authors.\n// Use is governed by a licence.\n"},
    {"hash run behind #!", "a.sh",
     "#!/bin/sh\n# Licensed under the Apache License,\n# Version 2.0\n\necho\n",
     "# Licensed under the Apache License,\n# Version 2.0\n"},
    {"dash", "a.sql",
     "-- Permission is hereby granted, free of charge\nselect 1;\n",
     "-- Permission is hereby granted, free of charge\n"},
    {"markup", "a.html",
     "<!doctype html>\n<!-- This program is free software -->\n<html/>\n",
     "<!-- This program is free software -->\n"},
    {"wording over two lines", "a.c",
     "/*\n * Foo. All rights\n * reserved.\n */\n",
     "/*\n * Foo. All rights\n * reserved.\n */\n"},
    {"(c) with a name, code behind it", "a.c", "/* (c) Foo Inc. */ int x;\n",
     "/* (c) Foo Inc. */"},
    {"copyright sign", "a.py", "# \xC2\xA9 Jane Doe\nx = 1\n",
     "# \xC2\xA9 Jane Doe\n"},
    {"a comma behind the marks", "a.c",
     "// Copyright (C), 2004 Foo Inc.\nint x;\n",
     "// Copyright (C), 2004 Foo Inc.\n"},
    {"a tab behind the mark", "a.c", "// Copyright\t2004 Foo Inc.\nint x;\n",
     "// Copyright\t2004 Foo Inc.\n"},
    {"a name that starts with a letter beyond ASCII", "a.c",
     "// Copyright \xC3\x89mile Zola\nint x;\n",
     "// Copyright \xC3\x89mile Zola\n"},
    {"copyright sign and a name beyond ASCII", "a.py",
     "# \xC2\xA9 \xC5\x81ukasz\nx = 1\n", "# \xC2\xA9 \xC5\x81ukasz\n"},
    {"a notice touching its marker", "a.c", "//Copyright 2020 A\nint x;\n",
     "//Copyright 2020 A\n"},
    {"a notice missing its blank", "a.c", "// Copyright2020 A\nint x;\n",
     "// Copyright2020 A\n"},
    {"indented line comments", "a.c", "\n  // Copyright 2020 A\nint x;\n",
     "  // Copyright 2020 A\n"},
    {"a notice touching its (c)", "a.c",
     "/*\n * GPLv2, Copyright(c) 2017 Foo Inc.\n */\nint x;\n",
     "/*\n * GPLv2, Copyright(c) 2017 Foo Inc.\n */\n"},
    {"a pointer: see a file for the licence", "a.h",
     "/*\n * crc.h\n * See lib/crc.c for license and changes\n */\nint x;\n",
     "/*\n * crc.h\n * See lib/crc.c for license and changes\n */\n"},
    {"a pointer: the notice kept in a file", "a.c",
     "/* a.c\n *\n * Copyright notice & release notes in file main.c\n"
     " */\nint x;\n",
     "/* a.c\n *\n * Copyright notice & release notes in file main.c\n"
     " */\n"},
    {"a pointer: licence, see", "a.py", "# License: see COPYING\nx = 1\n",
     "# License: see COPYING\n"},
    {"a pointer: for the licence, refer to", "a.c",
     "// For licensing terms,\n// refer to the LICENSE file.\nint x;\n",
     "// For licensing terms,\n// refer to the LICENSE file.\n"},
    // Not licence headers.
    {"a licence noun alone", "a.c",
     "/* check the license of the input */\nint x;\n", ""},
    {"a notice to copy", "a.c", "/* copy the notice */\nint x;\n", ""},
    {"see, and a licence noun not pointed to", "a.c",
     "/* see if the license key is valid */\nint x;\n", ""},
    {"a pointer and a noun in two sentences", "a.c",
     "/* Wait for the license server; see retry(). */\nint x;\n", ""},
    {"doc comment on a licence key", "a.c",
     "/** Returns the license key of the account. */\nint key();\n", ""},
    {"the word copyright", "a.c",
     "// The copyright holders are listed in AUTHORS.\nint x;\n", ""},
    {"a call with c", "a.c", "/* f(c) returns 2 */\nint x;\n", ""},
    {"a page named for copyrights", "a.c",
     "/* see https://example.org/copyright Foo */\nint x;\n", ""},
    {"grant words inside other words", "a.c",
     "/* Counts the licensed tokens of this free software. */\nint n;\n", ""},
    {"a notice behind code", "a.c", "int x; /* Copyright 2020 A */\n", ""},
    {"unclosed block", "a.c", "/* Copyright 2020 A\nint x;\n", ""},
    {"a # line in C", "a.c", "# Copyright 2020 A\nint x;\n", ""},
    {"a // comment in CSS", "a.css", "// Copyright 2020 A\n", ""},
};

TEST(OtherLicence, TheFirstCommentIsJudgedByItsWords) {
  const qp::HeaderForms forms(kHeader);
  for (const LicenceCase& c : kLicenceCases) {
    const auto j = qp::judgeContent(c.content, styleOf(c.path), forms);
    if (c.other.empty()) {
      EXPECT_EQ(j.verdict, Verdict::noHeader) << c.name;
      continue;
    }
    ASSERT_EQ(j.verdict, Verdict::otherLicence) << c.name;
    EXPECT_EQ(c.content.substr(j.other.begin, j.other.end - j.other.begin),
              c.other)
        << c.name;
  }
}

TEST(OtherLicence, CrLfCopiesAreJudgedAlike) {
  const qp::HeaderForms forms(kHeader);
  for (const LicenceCase& c : kLicenceCases) {
    const std::string content = crlf(c.content);
    const auto j = qp::judgeContent(content, styleOf(c.path), forms);
    EXPECT_EQ(j.lineEnd, qp::LineEnd::crlf) << c.name;
    if (c.other.empty()) {
      EXPECT_EQ(j.verdict, Verdict::noHeader) << c.name;
      continue;
    }
    ASSERT_EQ(j.verdict, Verdict::otherLicence) << c.name;
    const std::string_view cut(content.data() + j.other.begin,
                               j.other.end - j.other.begin);
    EXPECT_EQ(lf(cut), c.other) << c.name;
    // What is left has no line end torn in two.
    EXPECT_FALSE(content.substr(j.other.end).starts_with('\n')) << c.name;
  }
}

// A first comment of marks alone, 240 KB of them, is read in one pass: read
// again from each mark it took seconds.
TEST(OtherLicence, ARunOfMarksIsReadOnce) {
  const qp::HeaderForms forms(kHeader);
  std::string marks;
  for (int i = 0; i < 80000; ++i) {
    marks += "(c)";
  }
  EXPECT_EQ(
      qp::judgeContent("/* " + marks + " */\nint x;\n", styleOf("a.c"), forms)
          .verdict,
      Verdict::noHeader);
  const qp::Judgement j =
      qp::judgeContent("/* Copyright 2019 Other " + marks + " */\nint x;\n",
                       styleOf("a.c"), forms);
  ASSERT_EQ(j.verdict, Verdict::otherLicence);
  EXPECT_EQ(j.owner->holders, std::vector<std::string>{"Other"});
  EXPECT_TRUE(j.owner->nameless);
}

TEST(Judge, FilesLeftAlone) {
  const qp::HeaderForms forms(kHeader);
  struct Case {
    std::string_view name;
    std::string_view path;
    std::string content;
    Verdict verdict;
  };
  const Case cases[] = {
      {"NUL near the start", "a.c", std::string("int x;\0", 7) + "\n",
       Verdict::binary},
      {"NUL past the probe", "a.c",
       std::string(qp::kBinaryProbe, 'x') + std::string(1, '\0'),
       Verdict::noHeader},
      {"generated Go", "a.go",
       "// Code generated by protoc-gen-go. DO NOT EDIT.\n\npackage a\n",
       Verdict::generated},
      {"generated Go behind a licence", "a.go",
       "/*\n * Copyright 2020 A\n */\n\n// Code generated x DO NOT EDIT.\n"
       "package a\n",
       Verdict::generated},
      {"marker behind the package clause", "a.go",
       "package a\n// Code generated x DO NOT EDIT.\n", Verdict::noHeader},
      {"DO NOT EDIT alone", "a.go", "// Code generated DO NOT EDIT.\n",
       Verdict::generated},
      {"marker in a C file", "a.c", "// Code generated x DO NOT EDIT.\n",
       Verdict::generated},
      {"marker behind an include", "a.c", "#include <a.h>\n// DO NOT EDIT\n",
       Verdict::noHeader},
      {"PHP page", "a.php", "<html><?php echo 1; ?></html>\n",
       Verdict::phpNotOpened},
      // A header behind the line would land inside its comment, and one
      // above it, or one in its place, would take the line off the top.
      {"Emacs line opening a comment", "a.c",
       "/*** -*- linux-c -*- ****\n\n  A driver.\n****/\nint x;\n",
       Verdict::commentOnFirstLine},
      {"Emacs line opening a comment that holds ours", "a.c",
       "/* a.c  -*- coding: utf-8 -*-\n   Copyright 2019 Acme\n */\nint x;\n",
       Verdict::commentOnFirstLine},
      {"another licence in a comment an Emacs line opens", "a.c",
       "/*** -*- linux-c -*- ****\n\n\tCopyright 2000-2001 Other "
       "Corporation.\n\n****/\nint main(void) { return 0; }\n",
       Verdict::otherLicence},
      {"comment opened on the <?php line", "a.php",
       "<?php /*\n * Copyright 2010 Other Corp.\n */\necho 1;\n",
       Verdict::commentOnFirstLine},
      {"comment opened behind the XML declaration", "a.xml",
       "<?xml version=\"1.0\"?><!--\n Copyright 2010 Other Corp.\n-->\n<a/>\n",
       Verdict::commentOnFirstLine},
  };
  const qp::Ours acme{{"Acme"}, {}, {}};
  for (const Case& c : cases) {
    EXPECT_EQ(qp::judgeContent(c.content, styleOf(c.path), forms, acme).verdict,
              c.verdict)
        << c.name;
    EXPECT_EQ(
        qp::judgeContent(crlf(c.content), styleOf(c.path), forms, acme).verdict,
        c.verdict)
        << c.name;
  }
}

TEST(Judge, TheHeaderGoesBehindWhatStaysFirstInTheFilesLineEnds) {
  const qp::HeaderForms forms(kHeader);
  const std::string content = "#!/bin/sh\r\necho\n";
  const auto j = qp::judgeContent(content, styleOf("a.sh"), forms);
  EXPECT_EQ(j.verdict, Verdict::noHeader);
  EXPECT_EQ(j.at, 11u);
  EXPECT_EQ(j.lineEnd, qp::LineEnd::crlf);
  EXPECT_EQ(qp::lineEndOf("a\nb\r\n"), qp::LineEnd::lf);
  EXPECT_EQ(qp::lineEndOf("no line end\r"), qp::LineEnd::lf);
}

// One or two files per family and per row of what stays first, with their
// bytes once the header is placed.
struct PlaceCase {
  std::string_view path;
  std::string_view content;
  bool replace;
  std::string_view placed;
};

#define HASH_HEADER "# Copyright 2024 Acme\n#\n# MIT\n\n"
#define BLOCK_HEADER "/*\n * Copyright 2024 Acme\n *\n * MIT\n */\n\n"
#define MARKUP_HEADER "<!--\n Copyright 2024 Acme\n\n MIT\n-->\n\n"

const PlaceCase kPlaceCases[] = {
    {"a.c", "int x;\n", false, BLOCK_HEADER "int x;\n"},
    {"a.c", "\n\nint x;\n", false, BLOCK_HEADER "int x;\n"},
    {"a.c", "\xEF\xBB\xBFint x;\n", false,
     "\xEF\xBB\xBF" BLOCK_HEADER "int x;\n"},
    // A replaced header's first year stays.
    {"a.c", "/*\n * Copyright (c) 2019 Other\n */\n\nint x;\n", true,
     "/*\n * Copyright 2019-2024 Acme\n *\n * MIT\n */\n\nint x;\n"},
    {"a.c", "/*\n * Copyright (c) 2019 Other\n */\nint x;\n", false,
     BLOCK_HEADER "/*\n * Copyright (c) 2019 Other\n */\nint x;\n"},
    {"a.c", "/** The license key. */\nint key;\n", true,
     BLOCK_HEADER "/** The license key. */\nint key;\n"},
    {"a.css", "a {}\n", false, BLOCK_HEADER "a {}\n"},
    {"a.php", "<?php\necho 1;\n", false, "<?php\n" BLOCK_HEADER "echo 1;\n"},
    {"a.go", "//go:build linux\n\npackage a\n", false,
     "// Copyright 2024 Acme\n//\n// MIT\n\n//go:build linux\n\npackage a\n"},
    {"a.go",
     "// Copyright 2019 Other\n// Use is governed by a licence.\n\n"
     "package a\n",
     true, "// Copyright 2019-2024 Acme\n//\n// MIT\n\npackage a\n"},
    {"a.sh", "#!/bin/sh\necho\n", false, "#!/bin/sh\n" HASH_HEADER "echo\n"},
    {"a.sh", "#!/bin/sh", false, "#!/bin/sh\n" HASH_HEADER},
    {"a.sh", "#!/bin/sh\n\n# Licensed under the Apache License\n\necho\n", true,
     "#!/bin/sh\n" HASH_HEADER "echo\n"},
    {"a.py", "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\nx = 1\n", false,
     "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\n" HASH_HEADER "x = 1\n"},
    {"a.py", "# a tool\n# coding: latin-1\nx = 1\n", false,
     "# a tool\n# coding: latin-1\n" HASH_HEADER "x = 1\n"},
    {"a.rb", "# frozen_string_literal: true\nputs 1\n", false,
     "# frozen_string_literal: true\n" HASH_HEADER "puts 1\n"},
    {"Dockerfile", "# syntax=docker/dockerfile:1\nFROM alpine\n", false,
     "# syntax=docker/dockerfile:1\n" HASH_HEADER "FROM alpine\n"},
    {"config.yaml", "---\na: 1\n", false, HASH_HEADER "---\na: 1\n"},
    {"a.sql", "select 1;\n", false,
     "-- Copyright 2024 Acme\n--\n-- MIT\n\nselect 1;\n"},
    {"a.el", ";;; a.el --- A  -*- lexical-binding: t -*-\n(defun a ())\n",
     false,
     ";;; a.el --- A  -*- lexical-binding: t -*-\n;; Copyright 2024 Acme\n;;\n"
     ";; MIT\n\n(defun a ())\n"},
    {"a.tex", "\\documentclass{article}\n", false,
     "% Copyright 2024 Acme\n%\n% MIT\n\n\\documentclass{article}\n"},
    {"pom.xml", "<?xml version=\"1.0\"?>\n<project/>\n", false,
     "<?xml version=\"1.0\"?>\n" MARKUP_HEADER "<project/>\n"},
    {"a.html", "<!DOCTYPE html>\n<!-- is free software -->\n<html/>\n", true,
     "<!DOCTYPE html>\n" MARKUP_HEADER "<html/>\n"},
    {"README.md", "---\ntitle: A\n---\n# A\n", false,
     "---\ntitle: A\n---\n" MARKUP_HEADER "# A\n"},
    {"README.md", "+++\ntitle = \"A\"\n+++\n# A\n", false,
     "+++\ntitle = \"A\"\n+++\n" MARKUP_HEADER "# A\n"},
    {"a.css", "@charset \"utf-8\";\na {}\n", false,
     "@charset \"utf-8\";\n" BLOCK_HEADER "a {}\n"},
    {"a.sh", "#!/bin/sh\n# vim: set ts=4:\necho\n", false,
     "#!/bin/sh\n# vim: set ts=4:\n" HASH_HEADER "echo\n"},
};

TEST(PlaceHeader, EachFileGetsTheHeaderInItsStyle) {
  const qp::HeaderForms forms(qp::headerText("Copyright 2024 Acme\n\nMIT\n"));
  qp::StyleTable table;
  ASSERT_FALSE(table.addOverride("md=markup"));
  for (const PlaceCase& c : kPlaceCases) {
    const qp::FileStyle style = *table.styleFor(c.path);
    const std::string copy = crlf(c.content);
    for (bool asCrlf : {false, true}) {
      const std::string_view content =
          asCrlf ? std::string_view(copy) : c.content;
      // A file without a line end has no line end to follow.
      if (asCrlf && c.content.find('\n') == std::string_view::npos) {
        continue;
      }
      const std::string expected =
          asCrlf ? crlf(c.placed) : std::string(c.placed);
      const auto j = qp::judgeContent(content, style, forms);
      const auto placed =
          qp::placeHeader(content, j, style.family, forms, c.replace);
      ASSERT_TRUE(placed) << c.path;
      EXPECT_EQ(placed.value().str(), expected)
          << c.path << (asCrlf ? " (CR LF)" : "");
      // A second run finds the header and changes nothing.
      EXPECT_EQ(qp::judgeContent(expected, style, forms).verdict,
                Verdict::hasHeader)
          << c.path;
    }
  }
}

TEST(PlaceHeader, AFamilyThatCannotHoldTheHeaderLeavesTheFileAlone) {
  const qp::HeaderForms forms(qp::headerText("# Acme -- MIT\n"));
  const std::string_view content = "<a/>\n";
  const qp::FileStyle style = styleOf("a.xml");
  const auto placed =
      qp::placeHeader(content, qp::judgeContent(content, style, forms),
                      style.family, forms, false);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().message,
            "the header cannot stand in a <!-- --> comment: its text holds "
            "\"--\"");
}

}  // namespace

namespace {

const qp::HeaderText kDated =
    qp::headerText("Copyright 2026 Acme Corp.\nLicensed under MIT.\n");

// The years of the header's copyright line stand for any years run, in
// every family; the rest of the header does not move.
TEST(HeaderFormsYears, AnyYearsRunStandsForTheHeaders) {
  const qp::HeaderForms forms(kDated);
  const qp::HeaderForms exact(kDated, {.exact = true});
  struct Case {
    std::string_view line;  // the file's copyright line
    bool found;
    std::string_view years;  // what the match takes for them
  };
  const Case cases[] = {
      {"Copyright 2026 Acme Corp.", true, "2026"},
      {"Copyright 2019 Acme Corp.", true, "2019"},
      {"Copyright 2019-2024 Acme Corp.", true, "2019-2024"},
      {"Copyright 2019 \xE2\x80\x93 2024 Acme Corp.", true,
       "2019 \xE2\x80\x93 2024"},
      {"Copyright 2019, 2021-2024 Acme Corp.", true, "2019, 2021-2024"},
      {"Copyright 2012 - present Acme Corp.", true, "2012 - present"},
      {"Copyright 1000 Acme Corp.", true, "1000"},
      {"Copyright 2019-2024, Acme Corp.", false, ""},  // a comma stays
      {"Copyright 0999 Acme Corp.", false, ""},
      {"Copyright 20190 Acme Corp.", false, ""},
      {"Copyright Acme Corp.", false, ""},
      {"Copyright  2019 Acme Corp.", false, ""},  // the space as written
      {"Copyright 2019 Acme Corp", false, ""},
  };
  for (const qp::FamilyForm& f : qp::kFamilies) {
    const std::string prefix(f.prefix);
    for (const Case& c : cases) {
      for (const bool crlfEnds : {false, true}) {
        std::string comment;
        if (!f.open.empty()) {
          comment += std::string(f.open) + "\n";
        }
        comment += prefix + std::string(c.line) + "\n" + prefix +
                   "Licensed under MIT.\n";
        if (!f.close.empty()) {
          comment += std::string(f.close) + "\n";
        }
        const std::string content = crlfEnds ? crlf("x\n" + comment + "\nx\n")
                                             : "x\n" + comment + "\nx\n";
        SCOPED_TRACE(content);
        const auto match = forms.find(content, 0, qp::bit(f.family));
        ASSERT_EQ(match.has_value(), c.found);
        EXPECT_EQ(exact.foundIn(content, 0, qp::bit(f.family)),
                  c.line == "Copyright 2026 Acme Corp.");
        if (match) {
          ASSERT_EQ(match->yearsCount, 1u);
          const qp::YearsRun run = match->years[0];
          EXPECT_EQ(content.substr(run.begin, run.end - run.begin), c.years);
          EXPECT_EQ(match->begin, crlfEnds ? 3u : 2u);
        }
      }
    }
  }
}

// A content read through windows of any size and cut finds the header in
// a window exactly when the whole content holds it, or tells that only
// the whole content can: a years run longer than the header's makes the
// header longer than the windows' overlap.
TEST(HeaderFormsYears, WindowsFindWhatTheWholeFindsOrSaySo) {
  const qp::HeaderForms forms(kDated);
  const qp::Families hash = qp::bit(Family::hash);
  const std::string filler(40, 'y');
  const std::string contents[] = {
      filler + "\n# Copyright 2019 Acme Corp.\n# Licensed under MIT.\n" +
          filler,
      filler +
          "\n# Copyright 1999, 2001, 2003, 2005, 2007, 2009, 2011, "
          "2013-2024 Acme Corp.\n# Licensed under MIT.\n" +
          filler,
      crlf(filler +
           "\n# Copyright 2019-2024 Acme Corp.\n# Licensed under "
           "MIT.\n" +
           filler),
      filler + "\n# Copyright 2019-2024 Acme Corp.\n# Licensed under BSD.\n" +
          filler,
      filler + "\n# Copyright 2019 2020 Acme Corp.\n# Licensed under MIT.\n",
  };
  const std::size_t overlap = forms.longestMatch();
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    const bool whole = forms.foundIn(content, 0, hash);
    const bool longer = content.size() - 2 * filler.size() > overlap;
    bool anyLost = false;
    for (std::size_t size = overlap + 1; size <= 2 * overlap + 8; ++size) {
      bool found = false, lost = false;
      for (std::size_t offset = 0;; offset += size - overlap) {
        const std::string_view window =
            std::string_view(content).substr(offset, size);
        const qp::ScanWindow edges{
            offset > 0, offset + window.size() < content.size(), overlap};
        found = found || forms.find(window, 0, hash, edges, &lost).has_value();
        if (offset + window.size() >= content.size()) {
          break;
        }
      }
      EXPECT_TRUE(found == whole || (!found && lost)) << "windows of " << size;
      EXPECT_FALSE(found && !whole) << "windows of " << size;
      anyLost = anyLost || (!found && lost);
    }
    // Only a header longer than the overlap is ever left to the whole.
    EXPECT_EQ(anyLost, whole && longer);
  }
}

TEST(HeaderFormsYears, WrittenHeadersCarryTheYearGiven) {
  const qp::HeaderForms asWritten(kDated);
  const qp::HeaderForms dated(kDated, {.year = 2030});
  EXPECT_EQ(asWritten.insertion(Family::hash, qp::LineEnd::lf).value(),
            "# Copyright 2026 Acme Corp.\n# Licensed under MIT.\n\n");
  EXPECT_EQ(dated.insertion(Family::hash, qp::LineEnd::lf).value(),
            "# Copyright 2030 Acme Corp.\n# Licensed under MIT.\n\n");
  EXPECT_EQ(
      dated.insertionWithYears(Family::hash, qp::LineEnd::crlf, "2019-2030")
          .value(),
      "# Copyright 2019-2030 Acme Corp.\r\n# Licensed under MIT.\r\n\r\n");
  // What is looked for is the header as the file gives it, any years.
  EXPECT_TRUE(
      dated.foundIn("# Copyright 2026 Acme Corp.\n# Licensed under "
                    "MIT.\n",
                    0, qp::bit(Family::hash)));
}

}  // namespace

namespace {

// Every copyright line of the header has years of its own; bringing them up
// changes those years alone, each to the year.
TEST(HeaderFormsYears, EachCopyrightLineIsUpdatedOnItsOwn) {
  const qp::HeaderForms forms(
      qp::headerText("Copyright 2026 Acme Corp.\n(c) 2026 Beta Ltd.\nMIT.\n"),
      {.year = 2026});
  const std::string content =
      "/*\r\n * Copyright 2019 Acme Corp.\r\n * (c) 2020, 2024 Beta "
      "Ltd.\r\n * MIT.\r\n */\r\nint a;\r\n";
  const qp::Judgement j = qp::judgeContent(content, styleOf("a.c"), forms);
  ASSERT_EQ(j.verdict, Verdict::hasHeader);
  EXPECT_EQ(j.yearsCount, 2u);
  EXPECT_TRUE(j.yearsBehind);
  EXPECT_EQ(qp::withYearsUpdated(content, j, 2026),
            "/*\r\n * Copyright 2019-2026 Acme Corp.\r\n * (c) 2020, "
            "2024-2026 Beta Ltd.\r\n * MIT.\r\n */\r\nint a;\r\n");
  // Up to date, nothing is behind.
  const std::string now =
      "/*\n * Copyright 2026 Acme Corp.\n * (c) 2099 Beta Ltd.\n * MIT.\n */\n";
  EXPECT_FALSE(qp::judgeContent(now, styleOf("a.c"), forms).yearsBehind);
  // Nor is a range up to the present.
  const std::string present =
      "/*\n * Copyright 2012 - Present Acme Corp.\n * (c) 2026 Beta Ltd.\n * "
      "MIT.\n */\n";
  const qp::Judgement p = qp::judgeContent(present, styleOf("a.c"), forms);
  EXPECT_EQ(p.verdict, Verdict::hasHeader);
  EXPECT_FALSE(p.yearsBehind);
}

}  // namespace
