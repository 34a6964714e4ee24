/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Whose a licence header is, end to end: what the hook's --replace does to
// each kind of existing header, byte for byte, and how quillmark-check and
// its JSON report name the same file.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

using testing::Json;
using testing::JsonParser;
using testing::RunOutput;
using testing::TempTree;

// Puts files with different existing headers before quillmark-check and the pre-commit hook and
// requires both to agree on whose header it is. The main test is a table: for each row it builds a
// fresh tree, runs the checker in its text, GitHub and JSON formats, then the hook with --check,
// and last the hook with --replace, the only step meant to write. That order matters, since the
// earlier runs must see the file as the row gives it. Two smaller tests cover files named in a
// list and an --old file that cannot be used.
const std::string kHeaderFile =
    "/*\n * Copyright 2026 Acme\n * SPDX-License-Identifier: MIT\n */\n";
// The header file's text plus the blank line that the hook puts between header and code. It is
// expected where the new header takes over no earlier year.
const std::string H =
    "/*\n * Copyright 2026 Acme\n * SPDX-License-Identifier: MIT\n */\n\n";
// The header as written in place of one of ours from `years` on.
std::string acme(const std::string& years) {
  // With "2019-2026" this gives the header for a file whose old notice said 2019: the first year
  // is kept and the header file's 2026 ends the range. The text must otherwise stay equal to H.
  return "/*\n * Copyright " + years +
         " Acme\n * SPDX-License-Identifier: MIT\n */\n\n";
}
// Header file for rows in which "Ours Inc." is our own holder. The final period belongs to the
// name in the file, while the reports print "Ours Inc" without it.
const std::string kOursInc =
    "/*\n * Copyright 2026 Ours Inc.\n * SPDX-License-Identifier: MIT\n */\n";
// The hook's closing line after a change. The count can be fixed at 1 because a run is given a
// single file.
const std::string kChanged =
    "quillmark-pre-commit: changed 1 files; look at the change, stage it and "
    "commit again\n";

// Both programs go through here with the tree's root as their directory, so the same relative
// paths can be expected from each.
RunOutput run(const char* binary, const TempTree& t,
              std::vector<std::string> args) {
  return testing::runIn(binary, t.root(), std::move(args));
}

// Gives an empty string for empty output, which is how a silent hook run is recognised below. When
// the checker has no finding, its first line is the totals line instead.
std::string firstLine(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  return line;
}

// A header is ours when its holder is the one in the header file or one given with --holder, or
// when its text is one given with --old. Any other holder beside it keeps it from being replaced,
// and so does a notice whose holder cannot be read. Position counts too: our own header behind a
// title comment is reported with its holder and left alone. A comment that only mentions a license
// is no header, so a new one is added above it.
TEST(Ownership, ReplaceTakesOnlyOursAndEveryCompanionNamesTheRest) {
  // In most text fields an empty string stands for the usual result, not for an empty one. A row
  // therefore states only what differs from a file that is ok and stays untouched.
  struct Row {
    std::string name;
    std::string path;  // under src/
    std::string content;
    std::vector<std::string> args;  // beside --replace and the header
    // Shows which years survive. A notice of 2019 gives "2019-2026", "2012 - present" stays as it
    // is written, and the old Widget text, which has no year, gets the header file's 2026 alone.
    std::string after;              // empty: left byte for byte
    // What --replace reports. A header that is not ours ends in "left as it is" here, while the
    // checker's line for the same file lacks that ending; a generated file has the same words in
    // both.
    std::string hookSays;           // after "src/PATH: "; empty: nothing
    std::string checkSays;          // after "src/PATH: "; empty: ok
    // The names as JSON carries them, in the order of their notices. A final period is dropped,
    // but one inside stays, as in "Ours Inc. and Other Corp". Control bytes are expected raw here,
    // because the quoting is for printed lines.
    std::vector<std::string> holders;
    std::string spdx;    // empty: null
    std::string header;  // the header file; empty: kHeaderFile
  };
  // A complete license text whose holder is not Acme. Sharing the MIT license with our header does
  // not make it ours.
  const std::string mit =
      "/*\n * Copyright (c) 2017 Mini Lib Authors\n *\n * Permission is "
      "hereby granted, free of charge, to any person obtaining\n * a copy of "
      "this software.\n */\n\nint mini;\n";
  const std::string widget =
      "/*\n * Widget is free software under the MIT License.\n */\n\nint w;\n";
  // Also used twice: only --holder "Widget Corp" makes this header ours, and its 2015 then becomes
  // the first year of the new one.
  const std::string renamed =
      "/* Copyright 2015 Widget Corp. All rights reserved. */\nint r;\n";
  // clang-format off
  const Row rows[] = {
      {"ours with an old year and older wording", "a.c",
       "/*\n * Copyright 2019 Acme\n * Licensed under the MIT License.\n "
       "*/\n\nint a;\n",
       {}, acme("2019-2026") + "int a;\n", "replaced another license header",
       "another license header", {"Acme"}, "", ""},
      {"ours given with --old", "w.c", widget, {"--old", "old.txt"},
       H + "int w;\n", "replaced another license header",
       "another license header", {}, "", ""},
      {"the same without --old: no holder, someone else's", "w.c", widget, {},
       "", "another license header, left as it is", "another license header",
       {}, "", ""},
      {"a renamed holder given with --holder", "r.c", renamed,
       {"--holder", "Widget Corp"}, acme("2015-2026") + "int r;\n",
       "replaced another license header", "another license header",
       {"Widget Corp"}, "", ""},
      {"the same without --holder", "r.c", renamed, {}, "",
       "another license header (Widget Corp), left as it is",
       "another license header (Widget Corp)", {"Widget Corp"}, "", ""},
      {"MIT third-party", "third_party/minilib/mini.c", mit, {}, "",
       "another license header (Mini Lib Authors), left as it is",
       "another license header (Mini Lib Authors)", {"Mini Lib Authors"}, "",
       ""},
      // The fields behind a banner's bar name its licence, not a holder:
      // Acme's own banner is ours.
      {"our one-line banner", "b.js",
       "/*! (c) 2019 Acme | MIT License */\nexport {};\n", {},
       acme("2019-2026") + "export {};\n", "replaced another license header",
       "another license header", {"Acme"}, "", ""},
      {"another's one-line banner", "l.js",
       "/*! (c) 2019 Lodash Team | MIT License */\nexport {};\n", {}, "",
       "another license header (Lodash Team), left as it is",
       "another license header (Lodash Team)", {"Lodash Team"}, "", ""},
      {"a doc comment that mentions a license", "d.ts",
       "/** Parses a license key. */\nexport {};\n", {},
       H + "/** Parses a license key. */\nexport {};\n",
       "added the license header", "no license header", {}, "", ""},
      {"SPDX only, our identifier", "s.c",
       "// SPDX-License-Identifier: MIT\nint s;\n", {}, "", "", "", {}, "MIT",
       ""},
      {"SPDX only, another identifier", "o.c",
       "// SPDX-License-Identifier: Apache-2.0\nint o;\n", {}, "",
       "another license header (Apache-2.0), left as it is",
       "another license header (Apache-2.0)", {}, "Apache-2.0", ""},
      {"our identifier, another holder", "m.c",
       "// SPDX-License-Identifier: MIT\n// Copyright 2020 Mini Lib "
       "Authors\nint m;\n",
       {}, "", "another license header (Mini Lib Authors), left as it is",
       "another license header (Mini Lib Authors)", {"Mini Lib Authors"},
       "MIT", ""},
      {"ours beside another holder", "two.c",
       "/*\n * Copyright 2019 Acme\n * Copyright 2020 Mini Lib Authors\n "
       "*/\nint t;\n",
       {}, "", "another license header (Acme, Mini Lib Authors), left as it is",
       "another license header (Acme, Mini Lib Authors)",
       {"Acme", "Mini Lib Authors"}, "", ""},
      // A holder comes from the file: quoted, it cannot repaint a log.
      {"a holder that could forge a line", "e.c",
       "/* Copyright 2019 Evil\x1b[2J Corp */\nint e;\n", {}, "",
       "another license header (\"Evil\\033[2J Corp\"), left as it is",
       "another license header (\"Evil\\033[2J Corp\")", {"Evil\x1b[2J Corp"},
       "", ""},
      // Every notice counts, wherever it stands on its line or in the
      // comment: one of another holder beside ours keeps it theirs.
      {"another holder's portions", "p.c",
       "/*\n * Copyright 2019 Ours Inc.\n * Portions Copyright 2015 Other "
       "Corp.\n * Licensed under the GPL-2.0.\n */\nint x;\n",
       {}, "", "another license header (Ours Inc, Other Corp), left as it is",
       "another license header (Ours Inc, Other Corp)",
       {"Ours Inc", "Other Corp"}, "", kOursInc},
      {"a holder list continued on the next line", "l.c",
       "/*\n * Copyright (c) 2010-2020 Ours Inc.\n *                         "
       "and Other Corp.\n * Licensed under the Apache License, Version "
       "2.0.\n */\nint x;\n",
       {}, "", "another license header (Ours Inc. and Other Corp), left as it is",
       "another license header (Ours Inc. and Other Corp)",
       {"Ours Inc. and Other Corp"}, "", kOursInc},
      {"a notice behind text", "n.c",
       "/*\n * Copyright 2019 Acme\n * Based on code (C) 2012 Other Corp\n * "
       "Redistribution and use in source and binary forms are permitted.\n "
       "*/\nint n;\n",
       {}, "", "another license header (Acme, Other Corp), left as it is",
       "another license header (Acme, Other Corp)", {"Acme", "Other Corp"},
       "", ""},
      {"a notice in a tag", "t.c",
       "/**\n * Copyright 2019 Acme\n * @copyright 2015 Other Corp.\n * "
       "@license GPL-2.0\n */\nint t;\n",
       {}, "", "another license header (Acme, Other Corp), left as it is",
       "another license header (Acme, Other Corp)", {"Acme", "Other Corp"},
       "", ""},
      {"a banner's second notice behind its bar", "v.js",
       "/*! (c) 2019 Acme | (c) 2010 Other Corp. */\nexport {};\n", {}, "",
       "another license header (Acme, Other Corp), left as it is",
       "another license header (Acme, Other Corp)", {"Acme", "Other Corp"},
       "", ""},
      // An old header of ours does not make a fork's notice beside it ours.
      {"our old text and a fork's notice, // lines", "f.c",
       "// Widget is free software under the MIT License.\n// Copyright 2022 "
       "Fork Corp.\nint f;\n",
       {"--old", "old.txt"}, "",
       "another license header (Fork Corp), left as it is",
       "another license header (Fork Corp)", {"Fork Corp"}, "", ""},
      {"our old text and a fork's notice, # lines", "f.py",
       "# Widget is free software under the MIT License.\n# Copyright 2022 "
       "Fork Corp.\nx = 1\n",
       {"--old", "old.txt"}, "",
       "another license header (Fork Corp), left as it is",
       "another license header (Fork Corp)", {"Fork Corp"}, "", ""},
      // Another's notice that lost the blank behind its mark is still one:
      // else replace takes the header, and that notice goes with it.
      {"a notice with no blank behind its mark", "m.c",
       "// Copyright 2019 Acme\n// Copyright2020 Other Corp.\n// Licensed "
       "under the MIT License.\nint m;\n",
       {}, "", "another license header (Acme, Other Corp), left as it is",
       "another license header (Acme, Other Corp)", {"Acme", "Other Corp"},
       "", ""},
      {"a notice whose holder cannot be read", "u.c",
       "/*\n * Copyright 2019 Acme\n * Copyright 2020\n */\nint u;\n", {}, "",
       "another license header (Acme), left as it is",
       "another license header (Acme)", {"Acme"}, "", ""},
      // Licence wording names no holder: our BSD header is ours.
      {"our BSD header", "bsd.c",
       "/*\n * Copyright 2019 Acme\n *\n * Redistribution and use in source "
       "and binary forms, with or without\n * modification, are permitted "
       "provided that the following conditions\n * are met:\n * 1. "
       "Redistributions of source code must retain the above copyright\n *  "
       "  notice, this list of conditions and the following disclaimer.\n * "
       "2. Redistributions in binary form must reproduce the above\n *    "
       "copyright notice, this list of conditions and the following\n *    "
       "disclaimer in the documentation.\n */\nint b;\n",
       {}, acme("2019-2026") + "int b;\n", "replaced another license header",
       "another license header", {"Acme"}, "", ""},
      {"our header up to the present", "y.c",
       "/*\n * Copyright 2012 - present Acme\n * Licensed under the MIT "
       "License.\n */\nint y;\n",
       {}, acme("2012 - present") + "int y;\n",
       "replaced another license header", "another license header", {"Acme"},
       "", ""},
      // A licence anywhere in the head of the file, and generated files.
      {"a licence behind an include guard", "g.h",
       "#ifndef G_H\n#define G_H\n/*\n * Copyright 2011 Other Corp.\n * "
       "Licensed under the GPL-2.0.\n */\nint x;\n#endif\n",
       {}, "", "another license header (Other Corp), left as it is",
       "another license header (Other Corp)", {"Other Corp"}, "", ""},
      {"a title comment, then a licence", "t.c",
       "/* t.c: a driver for a card */\n\n/*\n * Copyright 2011 Other "
       "Corp.\n */\nint x;\n",
       {}, "", "another license header (Other Corp), left as it is",
       "another license header (Other Corp)", {"Other Corp"}, "", ""},
      {"ours behind a title is not replaced", "o.c",
       "/* o.c */\n/*\n * Copyright 2019 Acme\n */\nint a;\n", {}, "",
       "another license header (Acme), left as it is",
       "another license header (Acme)", {"Acme"}, "", ""},
      {"ours beside another holder's comment", "b.c",
       "/*\n * Copyright 2019 Acme\n */\n/* Copyright 2015 Other Corp. */\nint "
       "b;\n",
       {}, "", "another license header (Acme, Other Corp), left as it is",
       "another license header (Acme, Other Corp)", {"Acme", "Other Corp"},
       "", ""},
      {"a licence in a Python docstring", "d.py",
       "\"\"\"Tool.\n\nCopyright 2019 Other Corp.\nLicensed under the "
       "Apache License 2.0.\n\"\"\"\nimport os\n",
       {}, "", "another license header (Other Corp), left as it is",
       "another license header (Other Corp)", {"Other Corp"}, "", ""},
      {"GNU GPL wording without a notice", "w.c",
       "/*\n * May be used according to the terms of the GNU GPL.\n "
       "*/\nint w;\n",
       {}, "", "another license header, left as it is",
       "another license header", {}, "", ""},
      {"licensing governed by a file", "f.c",
       "/* t */\n/*\n * Licensing governed by reiserfs/README\n */\nint f;\n",
       {}, "", "another license header, left as it is",
       "another license header", {}, "", ""},
      {"a notice touching its (c), behind text", "n.c",
       "/*\n * GPLv2, Copyright(c) 2017 Other Corp.\n */\nint n;\n", {}, "",
       "another license header (Other Corp), left as it is",
       "another license header (Other Corp)", {"Other Corp"}, "", ""},
      {"a pointer to the licence in another file", "p.h",
       "/*\n * p.h\n * See lib/p.c for license and changes\n */\nint p;\n",
       {}, "", "another license header, left as it is",
       "another license header", {}, "", ""},
      {"a plain comment on a licence key", "k.c",
       "/* check the license of the input */\nint k;\n", {},
       H + "/* check the license of the input */\nint k;\n",
       "added the license header", "no license header", {}, "", ""},
      {"re2c output", "lexer.cc",
       "/* Generated by re2c */\n#line 1 \"lexer.in.cc\"\nint x;\n", {}, "",
       "generated file, left as it is", "generated file, left as it is", {},
       "", ""},
      {"a generated-by comment, then a licence", "p.c",
       "/* Generated by gen.py */\n/*\n * Copyright 2011 Other Corp.\n "
       "*/\nint x;\n",
       {}, "", "generated file, left as it is",
       "generated file, left as it is", {}, "", ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Several rows use the same path, w.c for example, so the row's name is what identifies a
    // failure.
    SCOPED_TRACE(row.name);
    const std::string path = "src/" + row.path;
    // A new tree for each row keeps the rewritten file of one row out of the next, and makes the
    // row's file the only one under src. That is why the first output line can be taken as the one
    // about it.
    TempTree t;
    t.write("h.txt", row.header.empty() ? kHeaderFile : row.header);
    // Written for every row but read only where the row passes --old. It is the bare sentence
    // without comment marks, and must match the same sentence inside a block comment, behind //
    // and behind #.
    t.write("old.txt", "Widget is free software under the MIT License.\n");
    t.write(path, row.content);

    // quillmark-check first, on the file as it is.
    std::vector<std::string> args = row.args;
    // The row's options go first, then the header file, the root and the extensions. The list must
    // cover the extension of each row's path: a file that is not selected would end in the "no
    // file selected" line.
    args.insert(args.end(), {"h.txt", "src", "c", "js", "ts", "h", "cc", "py"});
    RunOutput checked = run(QUILLMARK_CHECK_BINARY, t, args);
    // A file left alone is named, but does not fail.
    const bool leftAlone = row.checkSays == "generated file, left as it is";
    // The condition covers both halves of the "or": a file that is ok and a generated one give 0,
    // and each other finding gives 1.
    EXPECT_EQ(checked.status, row.checkSays.empty() || leftAlone ? 0 : 1);
    // A file that is ok has no line of its own in the text report, so there is nothing to compare
    // for it.
    if (!row.checkSays.empty()) {
      EXPECT_EQ(firstLine(checked.out), path + ": " + row.checkSays);
    }
    // Put at the front so that the format's value has the fixed index 1, which the JSON run below
    // overwrites.
    args.insert(args.begin(), {"--format", "github"});
    // Three results are possible: the totals line when the file is ok, a notice for a generated
    // file and an error for the rest. No path or message in the table holds a percent sign, so the
    // expected text needs no GitHub escapes. The std::string in the middle is needed because two
    // plain character pointers cannot be added.
    EXPECT_EQ(firstLine(run(QUILLMARK_CHECK_BINARY, t, args).out),
              row.checkSays.empty()
                  ? "checked 1 files: 1 ok, 0 no license header, 0 another "
                    "license header, 0 errors"
                  : (leftAlone ? "::notice" : "::error") +
                        std::string(" file=") + path +
                        ",title=quillmark-check::" + path + ": " +
                        row.checkSays);
    args[1] = "json";
    std::optional<Json> doc =
        JsonParser(run(QUILLMARK_CHECK_BINARY, t, args).out).document();
    // A report that does not parse ends the whole test, not just this row, because the lines below
    // use the parsed value.
    ASSERT_TRUE(doc);
    const Json& file = (*doc)["files"].items.at(0);
    std::vector<std::string> holders;
    for (const Json& h : file["holder"].items) {
      holders.push_back(h.s);
    }
    // A file without a known holder must still have an array here, if an empty one. Comparing the
    // collected names alone would not tell an empty array from a value of another type.
    EXPECT_EQ(file["holder"].type, Json::array);
    EXPECT_EQ(holders, row.holders);
    // Unlike the holders, a missing identifier is a JSON null.
    if (row.spdx.empty()) {
      EXPECT_EQ(file["spdx"].type, Json::null);
    } else {
      EXPECT_EQ(file["spdx"].s, row.spdx);
    }
    // Translates the text finding into the JSON outcome. The generated case has to be tested
    // before the last branch, which takes whatever is left, with or without a holder in
    // parentheses.
    EXPECT_EQ(file["outcome"].s, row.checkSays.empty() ? "ok"
                                 : row.checkSays == "no license header"
                                     ? "no_license_header"
                                 : leftAlone ? "generated"
                                             : "another_license_header");

    // The hook's --check says what quillmark-check says.
    std::vector<std::string> hookArgs = row.args;
    // The hook takes the files themselves where the checker takes a root and extensions. With the
    // mode put in front, the arguments read: --check, the row's options, h.txt, path.
    hookArgs.insert(hookArgs.end(), {"h.txt", path});
    hookArgs.insert(hookArgs.begin(), "--check");
    // Runs before --replace because afterwards a header of ours would already be the new one and
    // there would be nothing to report.
    RunOutput hooked = run(QUILLMARK_PRE_COMMIT_BINARY, t, hookArgs);
    // For a file that is ok the hook prints nothing, whereas quillmark-check prints its totals.
    EXPECT_EQ(firstLine(hooked.out),
              row.checkSays.empty() ? "" : path + ": " + row.checkSays);

    // Then the hook's --replace, and the bytes it leaves.
    hookArgs.front() = "--replace";
    hooked = run(QUILLMARK_PRE_COMMIT_BINARY, t, hookArgs);
    // An empty expected text means that the file must not change, so this one value decides the
    // status, the closing line and the bytes expected below.
    const bool changed = !row.after.empty();
    // The status is 1 when the hook changed the file, since the change has to be staged first.
    // Someone else's header left in place gives 0, although the checker gives 1 for it.
    EXPECT_EQ(hooked.status, changed ? 1 : 0);
    // The whole output is compared, so a file that was left alone must not be followed by the
    // closing line about changes.
    EXPECT_EQ(hooked.out,
              (row.hookSays.empty() ? "" : path + ": " + row.hookSays + "\n") +
                  (changed ? kChanged : ""));
    EXPECT_EQ(hooked.err, "");
    // Compares every byte, so code below the header that was altered or a blank line too many
    // shows up, and so does any change to a file that should be left.
    EXPECT_EQ(t.read(path), changed ? row.after : row.content);
  }
}

// A listed file names its owner as a walked one does.
TEST(Ownership, ListedFilesNameTheirOwners) {
  TempTree t;
  t.write("h.txt", kHeaderFile);
  t.write("src/r.c", "/* Copyright 2015 Widget Corp */\nint r;\n");
  // The list names its file relative to the directory the binary runs in, in the form in which the
  // report prints it. The root and the extension are still given beside it.
  t.write("list.txt", "src/r.c\n");
  RunOutput r = run(QUILLMARK_CHECK_BINARY, t,
                    {"--files-from", "list.txt", "h.txt", "src", "c"});
  EXPECT_EQ(r.status, 1);
  // The holder must appear just as it does for a file found by walking src: named in parentheses,
  // since Widget Corp is not the header file's Acme.
  EXPECT_EQ(firstLine(r.out), "src/r.c: another license header (Widget Corp)");
}

// An --old file that cannot be read is the command line's fault: status 2,
// naming it, before any file is looked at.
TEST(Ownership, UnreadableOldHeaderIsAUsageError) {
  TempTree t;
  t.write("h.txt", kHeaderFile);
  // This file can be opened but has only newlines. It holds no header text to compare with, so it
  // is refused like one that is missing.
  t.write("blank.txt", "\n\n");
  // An Acme notice from 2019 is one that --replace would rewrite, so this file shows whether the
  // hook stopped in time.
  t.write("src/a.c", "/* Copyright 2019 Acme */\nint a;\n");
  struct Case {
    // The option is read by both programs, and each must begin its message with its own name.
    const char* binary;
    std::vector<std::string> args;
    std::string err;
  };
  // Tries the option as two arguments and joined with an equals sign. The messages name the file
  // and are not followed by the usage text.
  const Case cases[] = {
      {QUILLMARK_CHECK_BINARY,
       {"--old", "gone.txt", "h.txt", "src", "c"},
       "quillmark-check: open gone.txt: no such file or directory\n"},
      {QUILLMARK_PRE_COMMIT_BINARY,
       {"--replace", "--old=gone.txt", "h.txt", "src/a.c"},
       "quillmark-pre-commit: open gone.txt: no such file or directory\n"},
      {QUILLMARK_CHECK_BINARY,
       {"--old", "blank.txt", "h.txt", "src", "c"},
       "quillmark-check: blank.txt: the license header file holds no text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunOutput r = run(c.binary, t, c.args);
    EXPECT_EQ(r.status, 2);
    // No line about src/a.c may appear, which shows that the old header is read before any file is
    // reported.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Checked once after the loop, as the cases share one tree. It is the --replace case that could
  // have changed the file.
  EXPECT_EQ(t.read("src/a.c"), "/* Copyright 2019 Acme */\nint a;\n");
}

}  // namespace
}  // namespace quillmark
