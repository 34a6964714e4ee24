/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace quillmark::process {
namespace {

// The test runs in the "C" locale, where <cctype> knows ASCII only: every
// byte, the high ones included, is classed and lowered as it says.
TEST(Ascii, ClassesEveryByteAsTheCLocale) {
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<char>(i);
    SCOPED_TRACE("byte " + std::to_string(i));
    EXPECT_EQ(isAsciiSpace(c), std::isspace(i) != 0);
    EXPECT_EQ(isAsciiLetter(c), std::isalpha(i) != 0);
    EXPECT_EQ(isAsciiDigit(c), std::isdigit(i) != 0);
    EXPECT_EQ(isAsciiAlnum(c), std::isalnum(i) != 0);
    EXPECT_EQ(lowerAscii(c), static_cast<char>(std::tolower(i)));

    // Within a line: no LF and no CR; short of the LF: the CR too.
    const std::string_view within("\t\v\f ", 4);
    const std::string_view butLf("\t\v\f\r ", 5);
    EXPECT_EQ(isAsciiLineSpace(c), within.find(c) != std::string_view::npos);
    EXPECT_EQ(isAsciiSpaceButLf(c), butLf.find(c) != std::string_view::npos);
  }
}

TEST(Ascii, SameIgnoringCaseFoldsAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"License", "LICENSE", true},
      {"SPDX-License-Identifier:", "spdx-license-identifier:", true},
      {"licence", "license", false},
      {"copyright", "copyrights", false},
      // Bytes 0x20 apart that are not letters stay apart.
      {"[", "{", false},
      {"@", "`", false},
      {"1", "\x11", false},
      // Not ASCII: É and é are different bytes and stay so.
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(sameIgnoringAsciiCase(c.a, c.b), c.same);
    EXPECT_EQ(sameIgnoringAsciiCase(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace quillmark::process
