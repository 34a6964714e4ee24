/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/pair_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmark::process {
namespace {

constexpr std::array<BytePair, 2> kPairs{{{'g', 'e', true, true}, {'D', 'O'}}};

// Sixteen positions are tried at once: a pair is found at every place of
// a text, across the edges of those sixteen, and only as the pairs say.
TEST(PairScan, FindsEachPairAtEveryPlace) {
  // Bytes that start no pair, and near misses: "g" before another letter,
  // "Do" and "dO" where "DO" is wanted as written, an "e" before a "g".
  const std::string filler = "gx Do dO eg g.e Gf DxO oD ";
  const std::string_view found[] = {"ge", "GE", "gE", "Ge", "DO"};
  for (const std::string_view pair : found) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text;
      while (text.size() < at) {
        text += filler;
      }
      text.resize(at);
      const std::string whole = text + std::string(pair) + filler + filler;
      SCOPED_TRACE(whole);
      EXPECT_EQ(findPair<kPairs>(whole, 0), at);
      EXPECT_EQ(findPair<kPairs>(whole, at + 1), std::string_view::npos);
      EXPECT_EQ(findPair<kPairs>(text + std::string(1, pair[0]), 0),
                std::string_view::npos);
      // The text's last two bytes are a place like any other.
      EXPECT_EQ(findPair<kPairs>(text + std::string(pair), 0), at);
    }
  }
  EXPECT_EQ(findPair<kPairs>("", 0), std::string_view::npos);
  EXPECT_EQ(findPair<kPairs>("ge", 2), std::string_view::npos);
}

}  // namespace
}  // namespace quillmark::process
