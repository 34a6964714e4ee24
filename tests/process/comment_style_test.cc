/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/comment_style.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_ends.h"

using quillmark::testing::crlf;

namespace qp = quillmark::process;
using qp::Family;

namespace {

// Covers the road a licence header takes into a source file: a path picks a comment style, a
// header file is stripped to its bare text, and that text is written out again in the chosen
// family. The style table tests look up paths in the built-in table, in one changed by overrides,
// and in its printed form. The header tests feed the result of headerText into renderHeader, so
// the two are checked together as well as apart. Most tests walk a local array of rows, and this
// helper reduces a lookup to its family, so that a path without a style compares equal to
// std::nullopt.
std::optional<Family> familyOf(const qp::StyleTable& table,
                               std::string_view path) {
  const auto style = table.styleFor(path);
  // The optional is spelled out because Family and std::nullopt have no common type for the
  // conditional operator.
  return style ? std::optional<Family>(style->family) : std::nullopt;
}

// A set of families is a bit mask, so comparing it with a style's accepted set demands exactly
// these two families and no further one.
constexpr qp::Families kBlockAndLine =
    qp::bit(Family::block) | qp::bit(Family::line);

TEST(StyleTable, LooksUpByFileNameThenExtension) {
  struct Case {
    std::string_view path;
    std::optional<Family> family;
  };
  // Some rows stand for a rule: "a.H" shows that an extension's case is ignored, "dir.c/noext"
  // that a dot in a directory's name makes no extension, and "LICENSE.json" against "LICENSE.html"
  // that a licence name only gives way to an extension which has a style.
  const Case cases[] = {
      {"src/main.c", Family::block},
      {"include/a.H", Family::block},
      {"web/site.css", Family::block},
      {"app/index.php", Family::block},
      {"cmd/main.go", Family::line},
      {"tools/gen.py", Family::hash},
      {"analysis/plot.R", Family::hash},
      {"x/CMakeLists.txt", Family::hash},
      {"Dockerfile", Family::hash},
      {"build/Makefile", Family::hash},
      {"Gemfile", Family::hash},
      {"db/schema.sql", Family::dash},
      {"init.el", Family::semicolon},
      {"paper.tex", Family::percent},
      {"pom.xml", Family::markup},
      {"index.html", Family::markup},
      // No style: never changed.
      {"README.md", std::nullopt},
      {"package.json", std::nullopt},
      {"Cargo.lock", std::nullopt},
      {"go.mod", std::nullopt},
      {"go.sum", std::nullopt},
      {"LICENSE", std::nullopt},
      {"LICENSE.md", std::nullopt},
      {"licence-apache.txt", std::nullopt},
      {"LICENSE-MIT", std::nullopt},
      {"COPYING.LIB", std::nullopt},
      {"docs/LICENSE.rst", std::nullopt},
      {"LICENSE.json", std::nullopt},
      // A licence text's name, but code by its extension.
      {"COPYING.py", Family::hash},
      {"include/linux/license.h", Family::block},
      {"tools/licence_check.py", Family::hash},
      {"lib/copying_utils.c", Family::block},
      {"LICENSE.html", Family::markup},
      {"notes.txt", std::nullopt},
      {".profile", std::nullopt},
      {"dir.c/noext", std::nullopt},
  };
  const qp::StyleTable table;
  for (const Case& c : cases) {
    EXPECT_EQ(familyOf(table, c.path), c.family) << c.path;
  }
}

// The accepted set can be wider than the family a type gets by default: a .php file is given block
// comments but also accepts // and #. Overrides choose from this set, which is why sql=block works
// and css=line is refused.
TEST(StyleTable, TypesAcceptEveryFamilyTheirSyntaxHolds) {
  const qp::StyleTable table;
  constexpr auto kNested = qp::Nesting::nested;
  struct Case {
    std::string_view path;
    qp::Families accepted;
    // Rows that leave this out still check it: they expect flat.
    qp::Nesting nesting = qp::Nesting::flat;  // of their /* */ comments
  };
  const Case cases[] = {
      {"a.c", kBlockAndLine},
      {"a.go", kBlockAndLine},
      {"a.scss", kBlockAndLine},
      {"a.css", qp::bit(Family::block)},
      {"a.py", qp::bit(Family::hash)},
      {"a.sql", qp::bit(Family::dash) | qp::bit(Family::block), kNested},
      {"a.php", kBlockAndLine | qp::bit(Family::hash)},
      {"a.xml", qp::bit(Family::markup)},
      // Objective-C, or MATLAB's % lines.
      {"a.m", kBlockAndLine | qp::bit(Family::percent)},
      {"a.java", kBlockAndLine},
      {"a.groovy", kBlockAndLine},
      {"a.rs", kBlockAndLine, kNested},
      {"a.swift", kBlockAndLine, kNested},
      {"a.kt", kBlockAndLine, kNested},
      {"a.kts", kBlockAndLine, kNested},
      {"a.scala", kBlockAndLine, kNested},
      {"a.dart", kBlockAndLine, kNested},
  };
  for (const Case& c : cases) {
    // The lookup is dereferenced unchecked, so a row added here needs a path that has a style.
    EXPECT_EQ(table.styleFor(c.path)->accepted, c.accepted) << c.path;
    EXPECT_EQ(table.styleFor(c.path)->nesting, c.nesting) << c.path;
  }
}

TEST(StyleTable, OverridesChooseAFamilyTheTypeCanHold) {
  // The order of the two cc entries matters, since swapping them would leave a.cc with line
  // comments. "SQL" is in capitals to show that the type is matched whatever its case.
  const std::vector<std::string> values = {
      "cc=line", "md=markup", "SQL=block", "cc=block", "h=line", "m=percent"};
  auto table = qp::StyleTable::withOverrides(values);
  // The error is only read when the check fails, because gtest evaluates the streamed message on
  // failure alone. The assertion also ends the test before value() is used on a failed result.
  ASSERT_TRUE(table) << table.error().message;
  // The later of two overrides of a type wins.
  EXPECT_EQ(familyOf(table.value(), "a.cc"), Family::block);
  EXPECT_EQ(familyOf(table.value(), "a.h"), Family::line);
  // An override moves the chosen family and leaves the accepted set as it was.
  EXPECT_EQ(table.value().styleFor("a.h")->accepted, kBlockAndLine);
  // By default README.md has no style at all, so here the override gives a type its first one.
  EXPECT_EQ(familyOf(table.value(), "docs/README.md"), Family::markup);
  EXPECT_EQ(table.value().styleFor("README.md")->lead, qp::Lead::markdown);
  EXPECT_EQ(familyOf(table.value(), "q.sql"), Family::block);
  // Neither cc=block nor h=line reaches the other C extensions; an override holds for its own type
  // only.
  EXPECT_EQ(familyOf(table.value(), "a.c"), Family::block);
  EXPECT_EQ(familyOf(table.value(), "plot.m"), Family::percent);
  // The same goes for m=percent: .mm stays with block comments, and could not take % ones anyway.
  EXPECT_EQ(familyOf(table.value(), "view.mm"), Family::block);
  // A licence text stays one whatever its extension's type is chosen to be.
  EXPECT_EQ(familyOf(table.value(), "LICENSE.md"), std::nullopt);
}

TEST(StyleTable, RefusesWhatCannotWork) {
  struct Case {
    std::string_view value;
    std::string_view message;
  };
  // The json and txt rows differ on purpose: json is a known type that holds no comments, while
  // txt is not known at all, and each gets its own message. An empty type or an empty style counts
  // as malformed, just like a missing "=".
  const Case cases[] = {
      {"css=line", "--style css=line: a css file cannot hold // comments"},
      {"py=block", "--style py=block: a py file cannot hold /* */ comments"},
      {"json=hash", "--style json=hash: a json file cannot hold # comments"},
      {"mm=percent", "--style mm=percent: a mm file cannot hold % comments"},
      {"cc=star",
       "--style cc=star: unknown comment style \"star\"; the styles are "
       "block, line, hash, dash, semicolon, percent, markup"},
      {"txt=hash", "--style txt=hash: unknown file type \"txt\""},
      {"cc", "--style cc: expected TYPE=STYLE, such as cc=line"},
      {"=line", "--style =line: expected TYPE=STYLE, such as cc=line"},
      {"cc=", "--style cc=: expected TYPE=STYLE, such as cc=line"},
  };
  for (const Case& c : cases) {
    // A fresh table for each row keeps one override from affecting the next.
    qp::StyleTable table;
    // addOverride hands back the error itself, so a true value means refusal here, whereas the
    // result of withOverrides is true on success.
    const auto err = table.addOverride(c.value);
    ASSERT_TRUE(err) << c.value;
    EXPECT_EQ(err->message, c.message);
    const std::vector<std::string> one = {std::string(c.value)};
    const auto all = qp::StyleTable::withOverrides(one);
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().message, c.message);
  }
}

TEST(StyleTable, PrintedTableHoldsEveryTypeInItsRow) {
  const std::string text = qp::styleTableText();
  EXPECT_TRUE(
      text.starts_with("| style | rendered as | file types |\n"
                       "|---|---|---|\n"));
  // The newlines on both sides tie the match to a whole row, so a further type in the row would
  // fail the test.
  EXPECT_NE(text.find("\n| line | `// ` + line | go |\n"), std::string::npos);
  EXPECT_NE(
      text.find("\n| markup | `<!--`, ` ` + line, `-->` | html htm "
                "xhtml xml xsd xsl xslt svg vue md (only when chosen) |\n"),
      std::string::npos);
  EXPECT_NE(text.find("\n| none | left alone | json lock go.mod go.sum "
                      "LICENSE* LICENCE* COPYING* |\n"),
            std::string::npos);
  for (const qp::StyleEntry& e : qp::kStyleTable) {
    // Entries without a style are skipped, as the row of types left alone is matched word for word
    // above.
    if (!e.styled) {
      continue;
    }
    // The bar behind the name keeps a row from being taken for another whose name merely starts
    // the same way.
    const std::string rowStart =
        "\n| " + std::string(qp::formOf(e.family).name) + " |";
    const std::size_t row = text.find(rowStart);
    ASSERT_NE(row, std::string::npos) << e.key;
    // The match begins at the newline before the row, hence the +1. With that newline at 100 and
    // the next at 140, the view covers bytes 101 to 139.
    const std::string_view line(text.data() + row + 1,
                                text.find('\n', row + 1) - row - 1);
    // The blanks around the key make it a whole word; without them "c" would be found inside
    // "css".
    EXPECT_NE(line.find(" " + std::string(e.key) + " "), std::string_view::npos)
        << e.key;
  }
}

TEST(HeaderText, TakesTheTextOutOfAnyStyle) {
  struct Case {
    std::string_view name;
    std::string_view file;
    std::string_view text;
    bool block;
  };
  // One blank behind a marker belongs to the marker and the rest is text: "//   indented" has
  // three, so two remain. Markers are only removed when the whole file is a comment, otherwise "#
  // A" followed by "B" would lose its "#".
  const Case cases[] = {
      {"block", "/*\n * Copyright 2024 Acme\n *\n * Licensed under MIT\n */\n",
       "Copyright 2024 Acme\n\nLicensed under MIT", true},
      {"doc block", "\n/**\n * Copyright 2024 Acme\n */\n\n",
       "Copyright 2024 Acme", true},
      {"bare star", "/*\n *Copyright 2024 Acme\n*/", "Copyright 2024 Acme",
       true},
      {"text on the marker lines", "/* Copyright 2024 Acme\n * MIT */",
       "Copyright 2024 Acme\nMIT", true},
      {"one line", "/* Copyright 2024 Acme */", "Copyright 2024 Acme", true},
      {"hash", "# Copyright 2024 Acme\n#\n# Licensed under MIT\n",
       "Copyright 2024 Acme\n\nLicensed under MIT", false},
      {"line", "// Copyright 2024 Acme\n//   indented\n",
       "Copyright 2024 Acme\n  indented", false},
      {"dash", "-- Copyright 2024 Acme", "Copyright 2024 Acme", false},
      {"semicolon", ";; A\n;;\n;; B\n", "A\n\nB", false},
      {"percent", "% A\n", "A", false},
      {"markup", "<!--\n Copyright 2024 Acme\n\n MIT\n-->\n",
       "Copyright 2024 Acme\n\nMIT", false},
      {"plain", "\n\n  Copyright 2024 Acme  \n\nMIT\t\n\n",
       "  Copyright 2024 Acme\n\nMIT", false},
      {"mixed markers are plain text", "# A\nB\n", "# A\nB", false},
      {"code behind a block is plain text", "/* A */ int x;", "/* A */ int x;",
       false},
      {"white space only", " \n\t\n", "", false},
      // Says how the file is encoded; written into files it would be text.
      {"byte-order mark", "\xEF\xBB\xBF/*\n * Copyright 2024 Acme\n */\n",
       "Copyright 2024 Acme", true},
  };
  for (const Case& c : cases) {
    // Both line ends must give the same text, with plain newlines, so a header file saved with
    // CRLF renders like any other.
    for (const std::string& file : {std::string(c.file), crlf(c.file)}) {
      const qp::HeaderText h = qp::headerText(file);
      EXPECT_EQ(h.text, c.text) << c.name;
      EXPECT_EQ(!h.ownBlock.empty(), c.block) << c.name;
      // Line ends are chosen when the header is rendered; a '\r' left in the block would be
      // doubled in CRLF output.
      EXPECT_EQ(h.ownBlock.find('\r'), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(qp::headerText("\n/**\n * A \n */ \n").ownBlock, "/**\n * A \n */");
  EXPECT_EQ(qp::headerText("\xEF\xBB\xBF/* A */").ownBlock, "/* A */");
}

// Written with # so that there is no block to copy: the block family has to build its comment from
// the text. The bare "#" is the paragraph break.
constexpr std::string_view kTwoParagraphs =
    "# Copyright 2024 Acme\n#\n# Licensed under MIT\n";

TEST(RenderHeader, EachFamilyWritesItsLinesAndOneBlankLine) {
  struct Case {
    Family family;
    std::string_view bytes;
  };
  // The paragraph break becomes the bare marker without a trailing blank, or an empty line in
  // markup. The final "\n\n" is the end of the last line plus the one blank line that parts the
  // header from what follows.
  const Case cases[] = {
      {Family::block,
       "/*\n * Copyright 2024 Acme\n *\n * Licensed under MIT\n */\n\n"},
      {Family::line, "// Copyright 2024 Acme\n//\n// Licensed under MIT\n\n"},
      {Family::hash, "# Copyright 2024 Acme\n#\n# Licensed under MIT\n\n"},
      {Family::dash, "-- Copyright 2024 Acme\n--\n-- Licensed under MIT\n\n"},
      {Family::semicolon,
       ";; Copyright 2024 Acme\n;;\n;; Licensed under MIT\n\n"},
      {Family::percent, "% Copyright 2024 Acme\n%\n% Licensed under MIT\n\n"},
      {Family::markup,
       "<!--\n Copyright 2024 Acme\n\n Licensed under MIT\n-->\n\n"},
  };
  const qp::HeaderText header = qp::headerText(kTwoParagraphs);
  for (const Case& c : cases) {
    const auto lf = qp::renderHeader(header, c.family, qp::LineEnd::lf);
    ASSERT_TRUE(lf) << qp::formOf(c.family).name;
    EXPECT_EQ(lf.value(), c.bytes);
    const auto cr = qp::renderHeader(header, c.family, qp::LineEnd::crlf);
    ASSERT_TRUE(cr);
    EXPECT_EQ(cr.value(), crlf(c.bytes));
  }
}

TEST(RenderHeader, BlockFamilyWritesTheHeaderFilesOwnBlock) {
  const qp::HeaderText header =
      qp::headerText("/**\r\n ** Copyright 2024 Acme\r\n **/\r\n");
  auto lf = qp::renderHeader(header, Family::block, qp::LineEnd::lf);
  ASSERT_TRUE(lf);
  // The header file had CRLF line ends, yet the output follows the requested ones.
  EXPECT_EQ(lf.value(), "/**\n ** Copyright 2024 Acme\n **/\n\n");
  auto cr = qp::renderHeader(header, Family::block, qp::LineEnd::crlf);
  ASSERT_TRUE(cr);
  EXPECT_EQ(cr.value(), "/**\r\n ** Copyright 2024 Acme\r\n **/\r\n\r\n");
  // Other families take the text out of it.
  auto hash = qp::renderHeader(header, Family::hash, qp::LineEnd::lf);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash.value(), "# * Copyright 2024 Acme\n\n");
}

TEST(RenderHeader, RefusesATextTheFamilyCannotHold) {
  struct Case {
    std::string_view file;
    Family family;
    std::string_view message;
    qp::Nesting nesting = qp::Nesting::flat;
  };
  constexpr std::string_view kNests =
      "the header cannot stand in a /* */ comment that nests: its text holds "
      "\"/*\"";
  const Case cases[] = {
      // Where comments nest, its "/*" would leave the file one comment.
      {"# Files: src/*.c\n", Family::block, kNests, qp::Nesting::nested},
      {"/*\n * Files: src/*.c\n */\n", Family::block, kNests,
       qp::Nesting::nested},
      {"/* A /* B */\n", Family::block, kNests, qp::Nesting::nested},
      {"# see a/*/b */ here\n", Family::block,
       "the header cannot stand in a /* */ comment: its text holds \"*/\""},
      {"Copyright 2024 Acme -- MIT\n", Family::markup,
       "the header cannot stand in a <!-- --> comment: its text holds "
       "\"--\""},
      {"\n\n", Family::hash, "the header has no text"},
      {"/*\n *\n */\n", Family::block, "the header has no text"},
  };
  for (const Case& c : cases) {
    const qp::HeaderText header = qp::headerText(c.file);
    const auto r =
        qp::renderHeader(header, c.family, qp::LineEnd::lf, c.nesting);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().message, c.message);
  }
  // The same texts stand in the other families.
  EXPECT_TRUE(qp::renderHeader(qp::headerText("# a */ b\n"), Family::line,
                               qp::LineEnd::lf));
  // A dash comment runs to the end of its line, so a "--" inside it changes nothing.
  EXPECT_TRUE(qp::renderHeader(qp::headerText("a -- b"), Family::dash,
                               qp::LineEnd::lf));
  for (const char* file : {"# Files: src/*.c\n", "/* Files: src/*.c */\n"}) {
    EXPECT_TRUE(qp::renderHeader(qp::headerText(file), Family::block,
                                 qp::LineEnd::crlf));
    EXPECT_TRUE(qp::renderHeader(qp::headerText(file), Family::line,
                                 qp::LineEnd::lf, qp::Nesting::nested));
  }
  // A doc comment's "/**" opens the comment once.
  EXPECT_TRUE(qp::renderHeader(qp::headerText("/**\n * A\n */\n"),
                               Family::block, qp::LineEnd::lf,
                               qp::Nesting::nested));
}

}  // namespace
