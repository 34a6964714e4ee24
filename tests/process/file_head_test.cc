/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/file_head.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "line_ends.h"

using quillmark::testing::crlf;
using quillmark::testing::lf;

namespace qp = quillmark::process;
using qp::Verdict;

namespace {

qp::FileStyle styleOf(std::string_view path) {
  return *qp::StyleTable().styleFor(path);
}

const qp::HeaderForms& forms() {
  static const qp::HeaderForms f(qp::headerText(
      "Copyright 2026 Ours Inc.\nSPDX-License-Identifier: MIT\n"));
  return f;
}

const qp::Ours& ours() {
  static const qp::Ours o{{"Ours Inc"}, "MIT", {}};
  return o;
}

struct HeadCase {
  std::string_view what;
  std::string_view path;
  std::string content;
  Verdict verdict;
  // For otherLicence: the licence comment judged.
  std::string licence = {};
  // For otherLicence: a replace may take it.
  bool replaceable = false;
};

const std::string kOther =
    "/*\n * Copyright 2011 Other Corp.\n * Licensed under the GPL-2.0.\n */\n";
const std::string kOurs = "/*\n * Copyright 2019 Ours Inc.\n */\n";

// clang-format off
const HeadCase kCases[] = {
    // A licence behind what comes before it in the head.
    {"behind an include guard", "g.h",
     "#ifndef G_H\n#define G_H\n" + kOther + "int x;\n#endif\n",
     Verdict::otherLicence, kOther},
    {"behind #pragma once", "g.hpp", "#pragma once\n\n" + kOther + "int x;\n",
     Verdict::otherLicence, kOther},
    {"behind a guard by defined()", "g.h",
     "#if !defined( G_H )\n#  define G_H 1\n" + kOther + "int x;\n",
     Verdict::otherLicence, kOther},
    {"behind an #error block inside a guard", "rwlock.h",
     "#ifndef RW_H\n#define RW_H\n\n#if !defined(IN_LOCK_H) && \\\n    "
     "!defined(X)\n# error \"include lock.h\"\n#endif\n\n" + kOther +
         "int x;\n",
     Verdict::otherLicence, kOther},
    {"behind a title comment", "a.c",
     "/* a.c: a driver for a card */\n\n" + kOther + "int x;\n",
     Verdict::otherLicence, kOther},
    {"behind a run of // lines", "a.ts",
     "// A tool.\n// Second line.\n\n" + kOther + "export {};\n",
     Verdict::otherLicence, kOther},
    {"the second of two on one line", "a.c",
     "/* title */ /* Copyright 2011 Other Corp. */\nint x;\n",
     Verdict::otherLicence, " /* Copyright 2011 Other Corp. */\n"},
    {"ours behind a title is never taken", "a.c",
     "/* a.c */\n" + kOurs + "int x;\n", Verdict::otherLicence, kOurs},
    {"ours first is taken as before", "a.c", kOurs + "/* a.c */\nint x;\n",
     Verdict::otherLicence, kOurs, true},
    {"the first licence of the head is judged", "a.c",
     "/* t */\n" + kOther + kOurs + "int x;\n", Verdict::otherLicence, kOther},
    {"ours beside another licence is not taken", "a.c",
     kOurs + kOther + "int x;\n", Verdict::otherLicence, kOurs},
    {"our SPDX line beside another's notice", "a.c",
     "// SPDX-License-Identifier: MIT\n\n/* Copyright 2011 Other Corp. */\n",
     Verdict::otherLicence, "// SPDX-License-Identifier: MIT\n"},
    {"our SPDX line behind a title holds the header", "a.c",
     "/* a.c */\n// SPDX-License-Identifier: MIT\nint x;\n",
     Verdict::hasHeader},
    {"our header behind a title", "a.c",
     "/* a.c */\n/*\n * Copyright 2026 Ours Inc.\n * SPDX-License-Identifier: "
     "MIT\n */\nint x;\n",
     Verdict::hasHeader},
    // Python module docstrings.
    {"a licence in the docstring", "a.py",
     "\"\"\"Tool.\n\nCopyright 2019 Other Corp.\n\"\"\"\nimport os\n",
     Verdict::otherLicence,
     "\"\"\"Tool.\n\nCopyright 2019 Other Corp.\n\"\"\"\n"},
    {"a raw docstring behind #! and a comment", "a.py",
     "#!/usr/bin/env python3\n# A tool.\nr'''Licensed under the MIT "
     "License. \\''' '''\nx = 1\n",
     Verdict::otherLicence,
     "r'''Licensed under the MIT License. \\''' '''\n"},
    {"ours in the docstring is never taken", "a.py",
     "\"\"\"Tool.\n\nCopyright 2019 Ours Inc.\n\"\"\"\nimport os\n",
     Verdict::otherLicence,
     "\"\"\"Tool.\n\nCopyright 2019 Ours Inc.\n\"\"\"\n"},
    {"a comment behind the docstring", "a.py",
     "\"\"\"Tool.\"\"\"\n\n# Copyright 2019 Other Corp.\nimport os\n",
     Verdict::otherLicence, "# Copyright 2019 Other Corp.\n"},
    {"a second string is code", "a.py",
     "\"\"\"Tool.\"\"\"\n\"\"\"Copyright 2019 Other Corp.\"\"\"\n",
     Verdict::noHeader},
    {"a string behind code", "a.py",
     "import os\n\"\"\"Copyright 2019 Other Corp.\"\"\"\n", Verdict::noHeader},
    {"no docstring outside Python", "a.c",
     "\"\"\"Copyright 2019 Other Corp.\"\"\"\n", Verdict::noHeader},
    // Where the head ends.
    {"a licence behind code", "a.c",
     "/* t */\nint x;\n/* Copyright 2011 Other Corp. */\n", Verdict::noHeader},
    {"a licence behind code between directives", "a.c",
     "#include <a.h>\nint x;\n#include <b.h>\n" + kOther, Verdict::noHeader},
    {"a licence behind a rule for an id, in CSS", "a.css",
     "#main { color: red; }\n/* Copyright 2011 Other Corp. */\n",
     Verdict::noHeader},
    {"a licence behind an include", "a.c",
     "#include <a.h>\n/* Copyright 2011 Other Corp. */\n",
     Verdict::otherLicence, "/* Copyright 2011 Other Corp. */\n"},
    {"a comment running on from a directive", "a.c",
     "#if X /* open\n" + kOther + "int x;\n", Verdict::otherLicence,
     "/* open\n" + kOther},
    {"a licence behind a define with a value", "a.c",
     "#define N 2\n/* Copyright 2011 Other Corp. */\n", Verdict::otherLicence,
     "/* Copyright 2011 Other Corp. */\n"},
    {"a licence behind a guard, an #error block, a macro and includes",
     "spinlock.h",
     "#ifndef S_H\n#define S_H\n\n#ifndef IN_LOCK_H\n# error \"not "
     "directly\"\n#endif\n\n#ifdef CONFIG_X\n# define INIT(n) \\\n\t.name "
     "= #n,\n#endif\n#include <asm/processor.h>\t/* for relax() */\n\n" +
         kOther + "typedef int s;\n#endif\n",
     Verdict::otherLicence, kOther},
    {"a mark behind a guard counts", "a.h",
     "#ifndef A_H\n#define A_H 1\n/* DO NOT EDIT */\nint x;\n#endif\n",
     Verdict::generated},
    {"a mark behind an include is about its code", "a.c",
     "#include <a.h>\n/* irqs generated by devices attached to the bus */\n"
     "/* DO NOT EDIT */\nint x;\n",
     Verdict::noHeader},
    {"Rust's #! attribute is code", "a.rs",
     "#![no_std]\n" + kOther + "fn f() {}\n", Verdict::noHeader},
    {"#ifndef is a comment in a hash type", "a.py",
     "#ifndef\nx = 1\n# Copyright 2011 Other Corp.\n", Verdict::noHeader},
    {"past the bound", "a.c",
     "/* t */\n" + std::string(qp::kHeadBytes, '\n') +
         "/* Copyright 2011 Other Corp. */\n",
     Verdict::noHeader},
    {"ending past the bound", "a.c",
     "/* t */\n/* Copyright 2011 Other Corp." +
         std::string(qp::kHeadBytes, ' ') + "*/\n",
     Verdict::noHeader},
    {"a first comment past the bound is read whole", "a.c",
     "/*" + std::string(qp::kHeadBytes, ' ') + "Copyright 2011 Other Corp. */\n",
     Verdict::otherLicence,
     {}},
    // Licence wording that no notice goes with.
    {"according to the terms of the GNU GPL", "a.c",
     "/* t */\n/*\n * May be used according to the terms of the GNU GPL.\n "
     "*/\nint x;\n",
     Verdict::otherLicence,
     "/*\n * May be used according to the terms of the GNU GPL.\n */\n"},
    {"licensing governed by a file", "a.c",
     "/*\n * Licensing governed by reiserfs/README\n */\nint x;\n",
     Verdict::otherLicence,
     "/*\n * Licensing governed by reiserfs/README\n */\n"},
    {"use governed by a BSD-style licence", "a.go",
     "// Use of this source code is governed by a BSD-style\n// license.\n\n"
     "package a\n",
     Verdict::otherLicence,
     "// Use of this source code is governed by a BSD-style\n// license.\n"},
    {"the GNU General Public License named", "a.sh",
     "# See the GNU General Public License for more details.\necho\n",
     Verdict::otherLicence,
     "# See the GNU General Public License for more details.\n"},
    {"put into the public domain", "a.c",
     "/*\n * Author: A. Person\n *\n * This file has been put into the public "
     "domain.\n */\nint x;\n",
     Verdict::otherLicence,
     "/*\n * Author: A. Person\n *\n * This file has been put into the public "
     "domain.\n */\n"},
    {"a pointer to the licence", "a.c",
     "/*\n * For licencing details see kernel-base/COPYING\n */\nint x;\n",
     Verdict::otherLicence,
     "/*\n * For licencing details see kernel-base/COPYING\n */\n"},
    {"a pointer to the notice", "hw.c",
     "/* hw.c\n *\n * See copyright notice in main.c\n */\nint x;\n",
     Verdict::otherLicence, "/* hw.c\n *\n * See copyright notice in main.c\n */\n"},
    {"the GNU Public License misnamed", "a.c",
     "/* This file is (c) under GNU PUBLIC LICENSE */\nint x;\n",
     Verdict::otherLicence, "/* This file is (c) under GNU PUBLIC LICENSE */\n"},
    {"a pointer to the licence of the library", "float.cc",
     "// A fuzzer.\n// For the license information refer to format.h.\n\n"
     "#include <a.h>\n",
     Verdict::otherLicence,
     "// A fuzzer.\n// For the license information refer to format.h.\n"},
    {"based on code distributed under a licence", "p.py",
     "#!/usr/bin/env python3\n\n# Based on x.py,\n# distributed under "
     "https://x.org/LICENSE-MIT.\nimport os\n",
     Verdict::otherLicence,
     "# Based on x.py,\n# distributed under https://x.org/LICENSE-MIT.\n"},
    {"short GPL statements", "a.c",
     "/* License: GPL */\n/* This code is GPL. */\nint x;\n",
     Verdict::otherLicence, "/* License: GPL */\n"},
    {"covered by the GNU GPL", "a.c",
     "/*\n * This source is covered by the GNU GPL.\n */\nint x;\n",
     Verdict::otherLicence,
     "/*\n * This source is covered by the GNU GPL.\n */\n"},
    {"BSD licensed", "a.h",
     "/* This header is BSD licensed so anyone can use it. */\nint x;\n",
     Verdict::otherLicence,
     "/* This header is BSD licensed so anyone can use it. */\n"},
    {"a misspelt SPDX tag", "a.c", "// SPDX--License-Identifier: GPL-2.0\nint x;\n",
     Verdict::otherLicence, "// SPDX--License-Identifier: GPL-2.0\n"},
    {"another misspelt SPDX tag", "Makefile",
     "# SPDX-License_Identifier: GPL-2.0\nall:\n", Verdict::otherLicence,
     "# SPDX-License_Identifier: GPL-2.0\n"},
    {"SoftFloat's terms", "softfloat.c",
     "/*\n * THIS SOFTWARE IS DISTRIBUTED AS IS, FOR FREE.\n */\nint x;\n",
     Verdict::otherLicence,
     "/*\n * THIS SOFTWARE IS DISTRIBUTED AS IS, FOR FREE.\n */\n"},
    {"GPL in a name", "a.h",
     "/* Wraps EXPORT_SYMBOL_GPL for modules. */\nint x;\n",
     Verdict::noHeader},
    {"public domain code named", "a.c",
     "/* Uses the public domain SHA-1 code; see the licensing terms page. "
     "*/\nint x;\n",
     Verdict::noHeader},
    {"terms of a grammar", "a.c",
     "/* Split according to the terms of the grammar. */\nint x;\n",
     Verdict::noHeader},
    {"governed by a flag", "a.c",
     "/* The retry is governed by a flag; see the licensing page. */\nint x;\n",
     Verdict::noHeader},
    // Generated files, in every language.
    {"re2c", "lexer.cc",
     "/* Generated by re2c 1.3 */\n#line 1 \"lexer.in.cc\"\nint x;\n",
     Verdict::generated},
    {"generated-by comment before a licence", "a.c",
     "/* Generated by gen.py */\n" + kOther + "int x;\n", Verdict::generated},
    {"DO NOT EDIT behind a licence", "a.h",
     kOther + "#ifndef A_H\n/* Automatically generated file; DO NOT EDIT. "
              "*/\n",
     Verdict::generated},
    {"protoc", "a.ts", "// Code generated by protoc. DO NOT EDIT.\nexport {};\n",
     Verdict::generated},
    {"@generated", "a.js", "/**\n * @generated SignedSource<<x>>\n */\nx();\n",
     Verdict::generated},
    {"automake", "Makefile",
     "# Makefile.in generated by automake 1.16 from Makefile.am.\nall:\n",
     Verdict::generated},
    {"javadoc", "a.html",
     "<!DOCTYPE html>\n<!-- Generated by javadoc (17) -->\n<html/>\n",
     Verdict::generated},
    {"auto-generated, in a docstring", "a.py",
     "'''Auto-\ngenerated from schema.json.'''\nx = 1\n", Verdict::generated},
    {"this file was generated", "a.sql",
     "-- This file was\n-- generated from the model.\nselect 1;\n",
     Verdict::generated},
    {"our header in a generated file", "a.c",
     "/*\n * Copyright 2026 Ours Inc.\n * SPDX-License-Identifier: MIT\n */\n"
     "/* DO NOT EDIT */\nint x;\n",
     Verdict::generated},
    {"a sentence starting a line", "nls.c",
     "/*\n * Charset cp437 translation tables.\n * Generated automatically "
     "from the Unicode tables.\n */\nint x;\n",
     Verdict::generated},
    {"this table was generated automatically", "nls.c",
     "/*\n * Charset cp932 translation tables.\n * This translation table "
     "was generated automatically, the\n * original can be downloaded.\n"
     " */\nint x;\n",
     Verdict::generated},
    // Not generated.
    {"this value is generated", "a.c",
     "/* This value is generated by the caller. */\nint f();\n",
     Verdict::noHeader},
    {"generated by, within the text", "a.c",
     "/* Returns the tokens generated by the lexer. */\nint f();\n",
     Verdict::noHeader},
    {"generated by, lower case on a line", "a.c",
     "/* Counts the interrupts\n * generated by the device. */\nint f();\n",
     Verdict::noHeader},
    {"do not edit in lower case", "a.yml",
     "# Do not edit the values below by hand.\nx: 1\n", Verdict::noHeader},
    {"marks inside words", "a.c",
     "/* DO NOT EDITOR; mail bob@generated.io; regenerated by make. */\nint x;\n",
     Verdict::noHeader},
    {"a mark behind code", "a.c", "int x;\n/* DO NOT EDIT */\n",
     Verdict::noHeader},
    {"generated words about something else", "a.c",
     "/* The list below was autogenerated, please review; it can be\n"
     " * automatically generated. If off, no debugfs file\n * is generated. "
     "*/\nint x;\n",
     Verdict::noHeader},
    {"an editable generated skeleton", "conf.py",
     "# Not all values are present in this\n# autogenerated file.\nx = 1\n",
     Verdict::noHeader},
    {"this is an auto-generated file", "a.h",
     "/*\n ** This is an auto-generated file **\n */\nint x;\n",
     Verdict::generated},
};
// clang-format on

TEST(FileHead, EveryCommentBeforeTheFirstCodeCounts) {
  for (const HeadCase& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& content : {c.content, crlf(c.content)}) {
      const qp::Judgement j =
          qp::judgeContent(content, styleOf(c.path), forms(), ours());
      ASSERT_EQ(j.verdict, c.verdict);
      EXPECT_FALSE(j.unsettled);
      if (c.verdict != Verdict::otherLicence) {
        continue;
      }
      EXPECT_EQ(j.ours, c.replaceable);
      if (!c.licence.empty()) {
        EXPECT_EQ(
            lf(content.substr(j.other.begin, j.other.end - j.other.begin)),
            c.licence);
      }
    }
  }
}

// The start of a longer file whose head runs on past it cannot be judged
// from that start alone: the judgement says so, and the file is read whole.
TEST(FileHead, AHeadCutByTheEndOfAWindowIsUnsettled) {
  struct Case {
    std::string_view what;
    std::string_view path;
    std::string content;
    bool cut;
  };
  const Case cases[] = {
      {"ends inside a comment", "a.c", "/* t */\n/* Copyright 2011 Oth", true},
      {"ends inside the first comment", "a.c", "/* Copyright 2011 Oth", true},
      {"ends behind comments", "a.c", "/* t */\n// a\n", true},
      {"ends behind a guard", "a.h", "#ifndef A_H\n#define A_H\n", true},
      {"ends inside a docstring", "a.py", "\"\"\"Tool.\n", true},
      {"a later comment runs past the head's bound", "a.c",
       "/* t */\n/* " + std::string(qp::kHeadBytes, 'x') + " */\nint x;\n",
       false},
      {"blank lines run past the head's bound", "a.c",
       "/* t */\n" + std::string(qp::kHeadBytes, '\n') + "int x;\n", false},
      {"code reached", "a.c", "/* t */\nint x;", false},
      {"a generated mark seen", "a.c", "/* DO NOT EDIT */\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qp::FileStyle style = styleOf(c.path);
    EXPECT_EQ(qp::readHead(c.content, 0, style).cut, c.cut);
    EXPECT_EQ(
        qp::judgeContent(c.content, style, forms(), ours(), true).unsettled,
        c.cut);
    EXPECT_FALSE(qp::judgeContent(c.content, style, forms(), ours()).unsettled);
  }
}

}  // namespace
