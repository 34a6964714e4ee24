/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/process_header.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "exact_copy.h"
#include "process/file_rules.h"

namespace quillmark::process {
namespace {

using testing::Exact;

// Compares end addresses, not text: an equal string held elsewhere fails. The size test rejects a
// view that ends in the right place but starts in front of the whole. An empty part passes only if
// it points at the very end.
bool isSuffixOf(std::string_view part, std::string_view whole) {
  return part.data() + part.size() == whole.data() + whole.size() &&
         part.size() <= whole.size();
}

// A header file with blank lines around its text, and that text trimmed.
constexpr std::string_view kHeaderFile = "\n\n/* Licensed under X */\n";
// What trimHeader must make of kHeaderFile. The expected output is built from this constant, so
// the two have to change together.
constexpr std::string_view kNew = "/* Licensed under X */";

TEST(ProcessHeader, RegionLicenceAndRewrite) {
  struct Case {
    const char* what;
    std::string_view content, region;
    bool licensed;
    std::string_view body;  // what follows NEW and the blank line
  };
  // clang-format off
  const Case cases[] = {
      {"block header at the top", "/*\n * Copyright Acme\n */\n\npackage a\n", "/*\n * Copyright Acme\n */", true, "package a\n"},
      {"line comment only", "// License: MIT\npackage a\n", "", false, "// License: MIT\npackage a\n"},
      {"code in front keeps everything", "package a\n\n/* Licensed under Y */\nfunc f() {}\n", "package a\n\n/* Licensed under Y */", true, "package a\n\n/* Licensed under Y */\nfunc f() {}\n"},
      {"deep comment, no word", "package a\n\n/* util */\nfunc f() {}\n", "package a\n\n/* util */", false, "package a\n\n/* util */\nfunc f() {}\n"},
      {"word in the code in front", "import license_utils\n/* util */\nx\n", "import license_utils\n/* util */", true, "import license_utils\n/* util */\nx\n"},
      {"line comment before a later */", "// Copyright Acme\nlet p = /a*/;\n", "// Copyright Acme\nlet p = /a*/;", true, "// Copyright Acme\nlet p = /a*/;\n"},
      {"licence with c", "/* (c) Acme. Licence: MIT */\npackage a\n", "/* (c) Acme. Licence: MIT */", false, "/* (c) Acme. Licence: MIT */\npackage a\n"},
      {"upper case", "/* COPYRIGHT ACME */\npackage a\n", "/* COPYRIGHT ACME */", true, "package a\n"},
      {"comment never closed", "/* License: MIT\npackage a\n", "", false, "/* License: MIT\npackage a\n"},
      {"code behind */ stays", "/* License: MIT */ int x;\nint y;\n", "/* License: MIT */ int x;", true, " int x;\nint y;\n"},
      {"later exact copy stays", "/* License: MIT */\na\n/* License: MIT */\nb\n", "/* License: MIT */", true, "a\n/* License: MIT */\nb\n"},
      {"CR LF", "/* License: MIT */\r\n\r\npackage a\r\n", "/* License: MIT */\r", true, "\r\npackage a\r\n"},
      {"empty file", "", "", false, ""},
      {"header only", "/* License: MIT */", "/* License: MIT */", true, ""},
      {"blank lines in front", "\n\n/* License: MIT */\n\n\npackage a", "\n\n/* License: MIT */", true, "package a"},
      {"interpreter line", "#!/bin/sh\necho hi\n", "", false, "#!/bin/sh\necho hi\n"},
      {"later copy in other case", "/* License: MIT */\na\n/* LICENSE: MIT */\n", "/* License: MIT */", true, "a\n/* LICENSE: MIT */\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Exact content(c.content);
    const std::string_view in = content.view();
    const std::string_view region = extractHeader(in);
    EXPECT_EQ(region, c.region);
    EXPECT_EQ(region.data(), in.data());
    EXPECT_EQ(containsLicenseHeader(in), c.licensed);
    // Checked on licensed and unlicensed rows alike: removal may only drop bytes from the front,
    // so a second copy of the comment further down cannot be cut out.
    EXPECT_TRUE(isSuffixOf(removeHeader(in), in));
    const std::string got =
        layout(in, c.licensed ? Holds::otherLicence : Holds::none,
               trimHeader(kHeaderFile))
            .str();
    // One blank line follows the new header even when no body is left, so the "header only" row
    // ends in two newlines.
    EXPECT_EQ(got, std::string(kNew) + "\n\n" + std::string(c.body));
  }
}

TEST(ProcessHeader, RemoveHeaderKeepsCode) {
  struct Case {
    const char* what;
    std::string_view in, want;
  };
  // clang-format off
  const Case cases[] = {
      {"no */", "\n\nint x;\n", "int x;\n"},
      {"all LF", "\n\n\n", ""},
      {"plain region goes whatever it says", "/* util */\nx\n", "x\n"},
      {"blank run in front of a licence", " \t\r\n/* License */ x;\n", " x;\n"},
      {"comment at the top without a word", "/* util */ x; // license\n", "/* util */ x; // license\n"},
      {"word only behind the comment", "/* util */ license();\n", "/* util */ license();\n"},
      {"CR then code behind */", "/* License */\rx\ny\n", "\rx\ny\n"},
      {"no /* in front of */", "x */ license\n", "x */ license\n"},
      {"/* and */ overlap", "/*/ License */\nx\n", "/*/ License */\nx\n"},
      {"first /* later than the first */", " */ /* license */\n", " */ /* license */\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view got = removeHeader(c.in);
    EXPECT_EQ(got, c.want);
    // For "\n\n\n" the result is empty and must be the end of the input, not a default view.
    EXPECT_TRUE(isSuffixOf(got, c.in));
  }
}

// A large file is rewritten by copying it from bodyOffset on, judged from
// its first window: wherever the window ends, the offset it gives (if any)
// must be where removeHeader and stripLeadingNewlines start the body of the
// whole content, and a window that takes in the region and some code
// settles it.
TEST(ProcessHeader, BodyOffsetFromAnyPrefixAgreesWithTheWholeContent) {
  const std::string_view contents[] = {
      "/* License */\n\n\nint x;\n",
      "\n\n/* Copyright */\r\nint x;\n",
      "/* util */ x; // license\nint y;\n",
      "/* License */ x;\nint y;\n",
      "\n\nint x; /* no header here */\nint y;\n",
      "int x;\n",
      "/* License\n * more */\n\n/* doc */\nint x;\n",
      "x */ license\nint y;\n",
  };
  for (std::string_view content : contents) {
    SCOPED_TRACE(std::string(content));
    for (bool remove : {true, false}) {
      // Both functions return a tail of the content, so the difference in size is the offset of
      // the body. With remove false, "\n\nint x; ..." loses two newlines and the offset is 2.
      const std::size_t want =
          content.size() -
          (remove ? removeHeader(content) : stripLeadingNewlines(content))
              .size();
      // Runs from the empty prefix up to the whole content, so a window also ends between the "*"
      // and the "/" and within a run of newlines.
      for (std::size_t n = 0; n <= content.size(); ++n) {
        // No value means that the prefix does not settle the matter, which is allowed here. A
        // value that a longer prefix would change is not.
        if (auto got = bodyOffset(content.substr(0, n), remove)) {
          EXPECT_EQ(*got, want) << "prefix " << n << ", remove " << remove;
        }
      }
      // Without a "*/" no prefix can tell that none comes later.
      if (!remove || content.find("*/") != std::string_view::npos) {
        // Stricter than the loop above: an empty optional does not equal want, so the whole
        // content has to give an answer.
        EXPECT_EQ(bodyOffset(content, remove), want) << "remove " << remove;
      }
    }
  }
}

// White space goes from both ends only, and includes the Unicode spaces in UTF-8. These count as
// whole sequences: C2 85 is a space, a lone 85 is not, and E2 80 8A is one while its neighbour E2
// 80 8B is not.
TEST(ProcessHeader, Trimming) {
  const std::string_view content = "package a\n";
  struct Case {
    const char* what;
    std::string_view header, trimmed;
  };
  // clang-format off
  const Case cases[] = {
      {"blank lines and spaces", "\n\n  /* License: MIT */  \n\n", "/* License: MIT */"},
      {"inner CR LF stays", "/*\r\n * License: MIT\r\n */\r\n", "/*\r\n * License: MIT\r\n */"},
      {"BOM is not white space", "\xEF\xBB\xBF/* License: MIT */\n", "\xEF\xBB\xBF/* License: MIT */"},
      {"empty", "", ""},
      {"white space only", " \t\n\r\v\f", ""},
      {"indentation of later lines stays", "  a\n  b  ", "a\n  b"},
      {"wide spaces", "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A" "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", "x"},
      {"near misses are not space", "\xE2\x80\x8Bx\x1C", "\xE2\x80\x8Bx\x1C"},
      {"lone bytes are not space", "\x85x\xA0", "\x85x\xA0"},
      {"truncated wide space", "\xE2\x80x\xC2", "\xE2\x80x\xC2"},
      {"continuation before a space", "x\x80 ", "x\x80"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Exact header(c.header);
    EXPECT_EQ(trimHeader(header.view()), c.trimmed);
    // The separator does not depend on the header: an empty one still puts two newlines in front
    // of "package a".
    EXPECT_EQ(layout(content, Holds::none, trimHeader(header.view())).str(),
              std::string(c.trimmed) + "\n\npackage a\n");
  }
}

// Only line feeds are stripped, and the first other byte ends the run. "\n\n\r\nx\n" keeps its
// "\r\n", and a leading space protects the newline behind it.
TEST(ProcessHeader, StripLeadingNewlines) {
  EXPECT_EQ(stripLeadingNewlines("\n\n\r\nx\n"), "\r\nx\n");
  EXPECT_EQ(stripLeadingNewlines(" \nx"), " \nx");
  EXPECT_EQ(stripLeadingNewlines("\n\n"), "");
  // The content's own blank lines are dropped before the separator is added, otherwise four
  // newlines would stand between "H" and "x".
  EXPECT_EQ(layout("\n\nx", Holds::none, "H").str(), "H\n\nx");
}

// The words match anywhere in the region, also inside longer words, without regard to ASCII case.
// C4 B0, the dotted capital I, counts as an i. Some literals are split after an escape because a
// hex escape takes in every hex digit behind it: "\xB0" directly followed by "CENSE" would swallow
// the C and the E.
TEST(ProcessHeader, ContainsLicenseHeaderWords) {
  struct Case {
    const char* what;
    std::string_view region;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"inside longer words", "/* sublicensed */", true},
      {"licensee", "/* LicenSee */", true},
      {"copyrighted", "/* xCoPyRiGhTx */", true},
      {"licence with c", "/* licence */", false},
      {"copyright sign", "/* \xC2\xA9 Acme */", false},
      {"dotted capital I in license", "/* L\xC4\xB0" "CENSE */", true},
      {"dotted capital I in copyright", "/* COPYR\xC4\xB0GHT */", true},
      {"dotless i is not i", "/* l\xC4\xB1" "cense */", false},
      {"lone C4 in place of i", "/* l\xC4" "cense */", false},
      {"lone B0 in place of i", "/* l\xB0" "cense */", false},
      {"lone C4 before cense", "/* li\xC4" "cense */", false},
      {"invalid byte splits the word", "/* copy\xFFright */", false},
      {"invalid byte next to the word", "/* \xC4license\xE2 */", true},
      {"truncated sequence before the word", "/* \xE2\x84license */", true},
      {"Kelvin sign is irrelevant", "/* \xE2\x84\xAA \xE2\x84\xAAicense */", false},
      {"Kelvin sign beside a word", "/*\xE2\x84\xAAlicense\xE2\x84\xAA*/", true},
      {"fullwidth letters", "/* \xEF\xBC\xAC\xEF\xBC\xA9\xEF\xBC\xA3\xEF\xBC\xA5" "\xEF\xBC\xAE\xEF\xBC\xB3\xEF\xBC\xA5 */", false},
      {"word split by the region end", "/* x */ lice\nnse", false},
      {"word below the region", "/* x */\nlicense\n", false},
      {"no region", "license\n", false},
      {"word ends at the region end", "*/ license", true},
      {"word starts the content", "copyright */", true},
      {"dotted I at the region start", "\xC4\xB0" "cense */", false},
      {"dotted I right after l at the start", "l\xC4\xB0" "cense*/", true},
      {"copyr at the region end", "*/copyr", false},
      {"copyri at the region end", "*/copyri", false},
      {"copyrI with dotted I cut off", "*/copyr\xC4", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(containsLicenseHeader(Exact(c.region).view()), c.want);
  }
}

// A plain reference: lower the text character by character, mapping invalid
// bytes and other characters to a byte that is in neither word.
bool referenceLicense(std::string_view region) {
  // Cuts no region and searches all it is given, so it agrees with containsLicenseHeader only on
  // text that is one region from end to end.
  std::string lowered;
  for (std::size_t k = 0; k < region.size(); ++k) {
    // Where char is signed, a byte such as C4 would be negative, pass the test for ASCII and never
    // equal 0xC4.
    const auto c = static_cast<unsigned char>(region[k]);
    if (c < 0x80) {
      lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == 0xC4 && k + 1 < region.size() &&
               static_cast<unsigned char>(region[k + 1]) == 0xB0) {
      // Two bytes become one letter, so "l", C4 B0, "cense" lowers to "license". Without the extra
      // step B0 would add a filler and break the word.
      lowered += 'i';
      ++k;
    } else {
      lowered += '\x7F';
    }
  }
  return lowered.find("copyright") != std::string::npos ||
         lowered.find("license") != std::string::npos;
}

TEST(ProcessHeader, ContainsLicenseHeaderAgainstReference) {
  // No piece holds a star, a slash or a newline, so the pieces cannot end the region early. Larger
  // parts such as "copyr" and "cense" make whole words likely enough, and C4 and B0 can also meet
  // by chance.
  const std::vector<std::string_view> pieces = {
      "l",        "i",    "c",    "e", "n",     "s",     "o",  "p",   "y",
      "r",        "g",    "h",    "t", "L",     "I",     "C",  "E",   "S",
      "\xC4\xB0", "\xC4", "\xB0", " ", "cense", "copyr", "li", "ght", "x"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 120);
    for (int k = 0; k < count; ++k) {
      text += pieces[rng() % pieces.size()];
    }
    text += "*/";
    SCOPED_TRACE(text);
    ASSERT_EQ(containsLicenseHeader(Exact(text).view()),
              referenceLicense(text));
  }
}

// Moves each word through 80 start positions with up to 23 letters behind it, so that a search
// working on blocks of bytes meets it across any boundary in that range.
TEST(ProcessHeader, ContainsLicenseHeaderAtEveryOffset) {
  const std::string_view words[] = {"license", "LiCeNsE",
                                    "l\xC4\xB0"
                                    "cense",
                                    "copyright", "COPYR\xC4\xB0GHT"};
  for (std::string_view word : words) {
    for (std::size_t before = 0; before < 80; ++before) {
      for (std::size_t after = 0; after < 24; ++after) {
        // The filler is full of near misses for the anchors.
        std::string text(before, 'c');
        text.append(word).append(after, 'e').append("*/");
        SCOPED_TRACE(text);
        ASSERT_TRUE(containsLicenseHeader(Exact(text).view()));
        // One letter short never matches.
        text.erase(before + 1, 1);
        ASSERT_FALSE(containsLicenseHeader(Exact(text).view()));
      }
    }
  }
}

TEST(ProcessHeader, ExtractHeaderFindsTheFirstCommentEnd) {
  for (std::size_t at = 0; at < 150; ++at) {
    SCOPED_TRACE(at);
    std::string text(at, '*');  // every byte a candidate for the first half
    text += "*/ tail\nmore */\n";
    const Exact content(text);
    EXPECT_EQ(extractHeader(content.view()), std::string(at, '*') + "*/ tail");
    std::string none(at, '/');
    none.append(at, '*');
    EXPECT_EQ(extractHeader(Exact(none).view()), "");
  }
}

}  // namespace
}  // namespace quillmark::process
