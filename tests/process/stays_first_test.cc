/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/stays_first.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "line_ends.h"

using quillmark::testing::crlf;

namespace qp = quillmark::process;
using qp::Lead;

namespace {

// These table-driven tests pin down how staysFirst splits a file: how many leading bytes must stay
// in front of an inserted header, and whether a header can go in at all. The rows of kCases run
// twice, once as written and once with CRLF line ends, and each time the kept text and both
// comment flags must match the row. Contents that can take no header have a test of their own,
// because both loops over the table expect headerFits to be true. The table is constant and
// nothing else is shared, so the tests can run in any order.
struct Case {
  // Streamed into each failure message. The loops set no trace, so this is what tells which row
  // failed.
  std::string_view name;
  Lead lead;
  // A view of a string literal, so it stays valid for the whole run, but it ends at the first NUL
  // byte. In a row that starts with a byte-order mark, a hex digit right behind \xBF would be read
  // as part of the escape; split the literal there. Rows are filled by position, so a new field
  // belongs at the end, with a default.
  std::string_view content;
  // The bytes that stay in front of the header.
  std::string_view kept;
  // The last line kept leaves a comment open: no header can follow it.
  bool commentOpens = false;
  // An Emacs line opens the first comment.
  bool emacsComment = false;
};

// One or two files per row of what stays first, and files where nothing
// does.
const Case kCases[] = {
    {"byte-order mark", Lead::plain, "\xEF\xBB\xBFint x;\n", "\xEF\xBB\xBF"},
    {"#! line", Lead::plain, "#!/bin/sh\necho hi\n", "#!/bin/sh\n"},
    {"#! line behind a byte-order mark", Lead::plain,
     "\xEF\xBB\xBF#!/bin/sh\necho\n", "\xEF\xBB\xBF#!/bin/sh\n"},
    {"#! line that ends the file", Lead::plain, "#!/bin/sh", "#!/bin/sh"},
    {"Rust's inner attribute is code", Lead::plain, "#![no_std]\nfn f() {}\n",
     ""},
    {"#! not on the first line", Lead::plain, "\n#!/bin/sh\n", ""},
    {"#! not at the line's start", Lead::plain, " #!/bin/sh\n", ""},
    {"coding line", Lead::python, "# coding: latin-1\nx = 1\n",
     "# coding: latin-1\n"},
    {"coding line behind #!", Lead::python,
     "#!/usr/bin/env python3\n# coding=utf-8\nx = 1\n",
     "#!/usr/bin/env python3\n# coding=utf-8\n"},
    {"coding line behind a comment", Lead::python,
     "# a tool\n# vim: set fileencoding=utf-8 :\nx = 1\n",
     "# a tool\n# vim: set fileencoding=utf-8 :\n"},
    {"coding line on line 3 is not read", Lead::python,
     "#!/usr/bin/env python3\n\n# coding: utf-8\n", "#!/usr/bin/env python3\n"},
    {"coding line behind code is not read", Lead::python,
     "x = 1\n# coding: utf-8\n", ""},
    {"coding outside Python", Lead::plain, "# coding: utf-8\n", ""},
    {"Emacs line", Lead::plain,
     ";;; f.el --- Foo  -*- lexical-binding: t -*-\n(defun f ())\n",
     ";;; f.el --- Foo  -*- lexical-binding: t -*-\n"},
    {"Emacs line behind #!", Lead::plain,
     "#!/usr/bin/env perl\n# -*- mode: perl -*-\nprint 1;\n",
     "#!/usr/bin/env perl\n# -*- mode: perl -*-\n"},
    {"Emacs coding line in Python", Lead::python,
     "# -*- coding: utf-8 -*-\nx = 1\n", "# -*- coding: utf-8 -*-\n"},
    {"Emacs line on line 2 without #!", Lead::plain, "int x;\n// -*- c -*-\n",
     ""},
    {"Emacs line closing its own comment", Lead::plain,
     "/* -*- mode: c; c-basic-offset: 4 -*- */\nint x;\n",
     "/* -*- mode: c; c-basic-offset: 4 -*- */\n"},
    // A header behind such a line would land inside the comment.
    {"Emacs line opening a comment", Lead::plain,
     "/*** -*- linux-c -*- ****\n\n\tCopyright 2000 Other.\n\n****/\nint x;\n",
     "", false, true},
    // Comments that close, of either kind and nested in one another, then
    // one that does not: each opening read once, the last one still seen.
    {"Emacs line closing comments, then opening one", Lead::plain,
     "/* -*- c -*- */ <!-- /* --> /* <!-- */ /* x\n */\nint x;\n", "", false,
     true},
    {"Emacs line closing comments of both kinds", Lead::plain,
     "/* -*- c -*- */ <!-- /* --> /* <!-- */ <!---->\nint x;\n",
     "/* -*- c -*- */ <!-- /* --> /* <!-- */ <!---->\n"},
    {"Emacs line opening a markup comment", Lead::markup,
     "<!-- -*- mode: nxml -*-\n  A page.\n-->\n<a/>\n", "", false, true},
    {"Emacs line opening a comment behind #!", Lead::plain,
     "#!/usr/bin/tcc -run\n/* -*- c; tab-width: 8 -*-\n */\nint x;\n",
     "#!/usr/bin/tcc -run\n", false, true},
    {"Emacs line in a // comment opens nothing", Lead::plain,
     "// -*- C++ -*- /* not a comment\nint x;\n",
     "// -*- C++ -*- /* not a comment\n"},
    {"Ruby magic comments", Lead::ruby,
     "#!/usr/bin/env ruby\n# frozen_string_literal: true\n"
     "# Encoding: UTF-8\nputs 1\n",
     "#!/usr/bin/env ruby\n# frozen_string_literal: true\n# Encoding: UTF-8\n"},
    {"Ruby comment that is not magic", Lead::ruby, "# a tool\nputs 1\n", ""},
    {"Dockerfile parser directives", Lead::dockerfile,
     "# syntax=docker/dockerfile:1\n#  Escape = `\n# check=skip=all\n"
     "FROM alpine\n",
     "# syntax=docker/dockerfile:1\n#  Escape = `\n# check=skip=all\n"},
    {"directive behind an instruction", Lead::dockerfile,
     "FROM alpine\n# syntax=x\n", ""},
    {"XML declaration", Lead::markup, "<?xml version=\"1.0\"?>\n<root/>\n",
     "<?xml version=\"1.0\"?>\n"},
    {"XML declaration over two lines", Lead::markup,
     "<?xml version=\"1.0\"\n  encoding=\"UTF-8\"?>\n<a/>\n",
     "<?xml version=\"1.0\"\n  encoding=\"UTF-8\"?>\n"},
    {"XML declaration with the root on its line", Lead::plain,
     "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>\n",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>\n"},
    {"XML declaration then DOCTYPE", Lead::markup,
     "<?xml version=\"1.0\"?>\n<!DOCTYPE note SYSTEM \"note.dtd\">\n<note/>\n",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE note SYSTEM \"note.dtd\">\n"},
    {"DOCTYPE with an internal subset", Lead::markup,
     "<!DOCTYPE a [\n<!ENTITY e \"x>y\">\n]>\n<a>&e;</a>\n",
     "<!DOCTYPE a [\n<!ENTITY e \"x>y\">\n]>\n"},
    {"]> in an entity value", Lead::markup,
     "<!DOCTYPE a [\n<!ENTITY e \"x\n]>\ny\">\n<!ENTITY f 'p]>q'>\n]>\n<a/>\n",
     "<!DOCTYPE a [\n<!ENTITY e \"x\n]>\ny\">\n<!ENTITY f 'p]>q'>\n]>\n"},
    {"]> in a comment and a PI of the subset", Lead::markup,
     "<!DOCTYPE a [\n<!-- ]> -->\n<?pi ]> ?>\n<!ATTLIST a b CDATA \"]>\">\n]>"
     "\n<a/>\n",
     "<!DOCTYPE a [\n<!-- ]> -->\n<?pi ]> ?>\n<!ATTLIST a b CDATA \"]>\">\n]>"
     "\n"},
    {"> and [ in a system literal", Lead::markup,
     "<!DOCTYPE a SYSTEM \"a>[b.dtd\">\n<a/>\n",
     "<!DOCTYPE a SYSTEM \"a>[b.dtd\">\n"},
    {"internal subset that does not end", Lead::markup,
     "<!DOCTYPE a [\n<!ENTITY e \"]>\n<a/>\n", ""},
    {"a comment opened behind the declaration", Lead::markup,
     "<?xml version=\"1.0\"?><!--\n Copyright 2010 Other.\n-->\n<a/>\n",
     "<?xml version=\"1.0\"?><!--\n", true},
    {"a comment opened behind the DOCTYPE", Lead::markup,
     "<!DOCTYPE html><!-- a\n-->\n", "<!DOCTYPE html><!-- a\n", true},
    {"HTML doctype", Lead::markup, "<!doctype html>\n<html></html>\n",
     "<!doctype html>\n"},
    {"a processing instruction is not the declaration", Lead::markup,
     "<?xml-stylesheet href=\"a.xsl\"?>\n<a/>\n", ""},
    {"front matter", Lead::markdown, "---\ntitle: A\n---\n# A\n",
     "---\ntitle: A\n---\n"},
    {"unclosed front matter", Lead::markdown, "---\ntitle: A\n", ""},
    {"TOML front matter", Lead::markdown, "+++\ntitle = \"A\"\n+++\n# A\n",
     "+++\ntitle = \"A\"\n+++\n"},
    {"TOML front matter is not closed by ---", Lead::markdown,
     "+++\ntitle = 1\n---\n", ""},
    {"@charset", Lead::css, "@charset \"utf-8\";\nbody {}\n",
     "@charset \"utf-8\";\n"},
    {"@charset behind a byte-order mark", Lead::css,
     "\xEF\xBB\xBF@charset \"utf-8\"; a {}\n",
     "\xEF\xBB\xBF@charset \"utf-8\"; a {}\n"},
    {"@charset as browsers do not read it", Lead::css,
     "@charset 'utf-8';\na {}\n", ""},
    {"@charset not first", Lead::css, "\n@charset \"utf-8\";\n", ""},
    {"@charset outside CSS", Lead::plain, "@charset \"utf-8\";\n", ""},
    {"vim modeline behind #!", Lead::plain,
     "#!/bin/sh\n# vim: set ts=4 sw=4:\necho\n",
     "#!/bin/sh\n# vim: set ts=4 sw=4:\n"},
    {"vim modelines behind an Emacs line", Lead::python,
     "# -*- coding: utf-8 -*-\n# vi: ts=4\n#  ex: sw=4\nx = 1\n",
     "# -*- coding: utf-8 -*-\n# vi: ts=4\n#  ex: sw=4\n"},
    {"vim modeline in a one-line comment", Lead::plain,
     "/* vim600: set ts=8 sw=8 noet: */\nint x;\n",
     "/* vim600: set ts=8 sw=8 noet: */\n"},
    {"vim modelines only within five lines", Lead::plain,
     "#!/bin/sh\n# vim: a\n# vim: b\n# vim: c\n# vim: d\n# vim: e\n",
     "#!/bin/sh\n# vim: a\n# vim: b\n# vim: c\n# vim: d\n"},
    {"vim: without settings", Lead::plain, "# vim:\nx\n", ""},
    {"vim: inside a word", Lead::plain, "#novim: ts=4\n", ""},
    {"vim modeline behind code on its line", Lead::plain,
     "int x; // vim: ts=4\n", ""},
    {"a comment opened on the <?php line", Lead::php,
     "<?php /*\n * Copyright 2010 Other.\n */\n", "<?php /*\n", true},
    {"<?php line", Lead::php, "<?php\necho 1;\n", "<?php\n"},
    {"<?php line with code on it", Lead::php, "<?php echo 1;\n",
     "<?php echo 1;\n"},
    {"<?php line behind #!", Lead::php, "#!/usr/bin/env php\n<?php\necho 1;\n",
     "#!/usr/bin/env php\n<?php\n"},
    {"plain C", Lead::plain, "/* c */\nint x;\n", ""},
    {"empty", Lead::python, "", ""},
};

// The expectations don't stop the test, so one run reports every row that fails. To add a row,
// give as kept an exact prefix of content, including the line end of the last line that stays.
TEST(StaysFirst, KeepsWhatEachRowNames) {
  for (const Case& c : kCases) {
    const qp::StaysFirst lf = qp::staysFirst(c.content, c.lead);
    // Holds for rows where nothing stays, for the empty Python file, and even where commentOpens
    // is true: an open comment is reported by its own flag, not by this one.
    EXPECT_TRUE(lf.headerFits) << c.name;
    // Comparing the text instead of a number shows in a failure which bytes were cut wrongly. For
    // "#!/bin/sh\necho hi\n" the length has to be 10, the nine characters and the newline; with a
    // byte-order mark in front it is 13.
    EXPECT_EQ(c.content.substr(0, lf.length), c.kept) << c.name;
    // True where a line that has to stay also starts a comment that runs on, as in <?xml
    // version="1.0"?><!--. That line is still kept whole, so kept is not empty in these rows.
    EXPECT_EQ(lf.commentOpens, c.commentOpens) << c.name;
    EXPECT_EQ(lf.emacsComment, c.emacsComment) << c.name;
  }
}

// Guards against a carriage return before the newline hiding a closing line such as --- or the end
// of a directive.
TEST(StaysFirst, CrLfCopiesKeepTheSameLines) {
  for (const Case& c : kCases) {
    // Holds the converted copy that both the call and the cut below read; the returned length is
    // an offset into this copy, not into c.content.
    const std::string content = crlf(c.content);
    const qp::StaysFirst r = qp::staysFirst(content, c.lead);
    EXPECT_TRUE(r.headerFits) << c.name;
    // The expected text is converted too, since the length grows by one for each line kept: the 17
    // bytes of "---\ntitle: A\n---\n" become 20.
    EXPECT_EQ(content.substr(0, r.length), crlf(c.kept)) << c.name;
    EXPECT_EQ(r.commentOpens, c.commentOpens) << c.name;
    EXPECT_EQ(r.emacsComment, c.emacsComment) << c.name;
  }
}

// Under Lead::php a header needs a first line, or a second one behind #!, that opens PHP and does
// not close it again. So <?php echo 1; fits in the table above, while <?php echo 1; ?> does not
// fit here.
TEST(StaysFirst, PhpWithoutABareOpeningLineIsLeftAlone) {
  for (std::string_view content :
       {"<html><?php echo 1; ?></html>\n", "<?php echo 1; ?>\n", "<?phpx\n",
        "echo 1;\n", "", "\n<?php\n"}) {
    EXPECT_FALSE(qp::staysFirst(content, Lead::php).headerFits) << content;
    // The converted string is a temporary that lives until the end of this statement, which is
    // enough because only a flag is taken from the result.
    EXPECT_FALSE(qp::staysFirst(crlf(content), Lead::php).headerFits)
        << content;
  }
  // Outside PHP the opening is text like any other.
  EXPECT_TRUE(qp::staysFirst("<html>\n", Lead::markup).headerFits);
  // Under Lead::php these same six bytes would stay in front of the header.
  EXPECT_EQ(qp::staysFirst("<?php\n", Lead::plain).length, 0u);
}

}  // namespace
