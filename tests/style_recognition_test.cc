/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/style_recognition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qp = quillmark::process;
using qp::Family;
using qp::Verdict;

namespace {

std::string crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out.push_back('\r');
    }
    out.push_back(c);
  }
  return out;
}

std::string lf(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) {
      out.push_back(s[i]);
    }
  }
  return out;
}

qp::FileStyle styleOf(std::string_view path) {
  return *qp::StyleTable().styleFor(path);
}

const qp::HeaderText kHeader =
    qp::headerText("Copyright 2024 Acme Corp.\n\nLicensed under the MIT "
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
      {"a.c", &block, true},   {"a.c", &line, true},   {"a.go", &block, true},
      {"a.go", &line, true},   {"a.css", &block, true}, {"a.css", &line, false},
      {"a.c", &hash, false},   {"a.py", &hash, true},  {"a.py", &block, false},
      {"a.sql", &hash, false},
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
           "# Copyright 2025 Acme Corp.\n#\n# Licensed under the MIT "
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
  EXPECT_TRUE(
      forms.foundIn("// a */ b -- c\n", 0,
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
    {"block notice", "a.c",
     "/*\n * Copyright (c) 2019 Foo Inc.\n */\nint x;\n",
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
    {"indented line comments", "a.c", "\n  // Copyright 2020 A\nint x;\n",
     "  // Copyright 2020 A\n"},
    // Not licence headers.
    {"doc comment on a licence key", "a.c",
     "/** Returns the license key of the account. */\nint key();\n", ""},
    {"the word copyright", "a.c",
     "// The copyright holders are listed in AUTHORS.\nint x;\n", ""},
    {"a call with c", "a.c", "/* f(c) returns 2 */\nint x;\n", ""},
    {"a notice behind code", "a.c", "int x; /* Copyright 2020 A */\n", ""},
    {"unclosed block", "a.c", "/* Copyright 2020 A\nint x;\n", ""},
    {"a # line in C", "a.c", "#include <a.h>\n// Copyright 2020 A\n", ""},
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
      {"marker without its words", "a.go", "// Code generated DO NOT EDIT.\n",
       Verdict::noHeader},
      {"marker in a C file", "a.c", "// Code generated x DO NOT EDIT.\n",
       Verdict::noHeader},
      {"PHP page", "a.php", "<html><?php echo 1; ?></html>\n",
       Verdict::phpNotOpened},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qp::judgeContent(c.content, styleOf(c.path), forms).verdict,
              c.verdict)
        << c.name;
    EXPECT_EQ(qp::judgeContent(crlf(c.content), styleOf(c.path), forms).verdict,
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

}  // namespace
