/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/text_search.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "exact_copy.h"

namespace quillmark::process {
namespace {

using testing::Exact;

// The needle search with the processor's widest vectors, and with the
// 16-byte ones alone, which other processors use: the two must agree.
class TextSearch : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { useNarrowSearchOnly(GetParam()); }
  void TearDown() override { useNarrowSearchOnly(false); }
};

INSTANTIATE_TEST_SUITE_P(Widths, TextSearch, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Narrow" : "Widest";
                         });

TEST_P(TextSearch, ContainsText) {
  struct Case {
    const char* what;
    std::string_view content, needle;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"empty needle", "", "", true},
      {"empty needle in text", "abc", "", true},
      {"needle longer than content", "ab", "abc", false},
      {"whole content", "abc", "abc", true},
      {"one byte", "xyz", "z", true},
      {"case matters", "License", "license", false},
      {"NUL bytes", std::string_view("a\0b", 3), std::string_view("\0b", 2), true},
      {"high bytes", "\xFF\xFE\xFD", "\xFE\xFD", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(containsText(Exact(c.content).view(), Exact(c.needle).view()),
              c.want);
  }
}

TEST_P(TextSearch, ContainsTextAtBlockEdges) {
  const std::size_t needleSizes[] = {1,  2,  3,  4,  15, 16, 17,
                                     31, 32, 33, 63, 64, 65, 100};
  for (std::size_t m : needleSizes) {
    // Outer bytes equal to the background, so every position is a candidate.
    std::string needle(m, 'a');
    needle[m / 2] = 'b';
    for (std::size_t n = m; n < m + 150; ++n) {
      for (std::size_t at : {std::size_t{0}, (n - m) / 2, n - m}) {
        std::string text(n, 'a');
        text.replace(at, m, needle);
        SCOPED_TRACE(::testing::Message()
                     << "m=" << m << " n=" << n << " at=" << at);
        ASSERT_TRUE(containsText(Exact(text).view(), needle));
        text[at + m / 2] = 'a';
        ASSERT_FALSE(containsText(Exact(text).view(), needle));
      }
    }
  }
}

TEST_P(TextSearch, ContainsTextAgainstFind) {
  std::mt19937 rng(777);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 300, 'a');
    for (char& c : text) {
      c = static_cast<char>('a' + rng() % 2);
    }
    std::string needle(1 + rng() % 10, 'a');
    for (char& c : needle) {
      c = static_cast<char>('a' + rng() % 2);
    }
    SCOPED_TRACE(::testing::Message() << text << " / " << needle);
    ASSERT_EQ(containsText(Exact(text).view(), needle),
              text.find(needle) != std::string::npos);
  }
}

TEST_P(TextSearch, ContainsTextWithCandidatesEverywhere) {
  // A long needle whose outer bytes fill the content: each position passes
  // the byte filter and fails late in the comparison.
  const std::string needle =
      std::string(500, 'a') + "b" + std::string(500, 'a');
  std::string text(300000, 'a');
  EXPECT_FALSE(containsText(Exact(text).view(), needle));
  for (std::size_t at : {std::size_t{1000}, std::size_t{200000}, text.size()}) {
    std::string hit = text.substr(0, at) + needle;
    SCOPED_TRACE(at);
    EXPECT_TRUE(containsText(Exact(hit).view(), needle));
  }
}

}  // namespace
}  // namespace quillmark::process
