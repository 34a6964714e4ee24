/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/pair_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace quillmark::process {
namespace {

constexpr std::array<BytePair, 2> kPairs{{{'g', 'e', true, true}, {'D', 'O'}}};

// Searched in a copy of exactly the text's size, so that a read past its
// end is caught where the build checks memory.
std::size_t find(std::string_view text, std::size_t from) {
  const std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  return findPair<kPairs>(std::string_view(exact.get(), text.size()), from);
}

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
      EXPECT_EQ(find(whole, 0), at);
      EXPECT_EQ(find(whole, at + 1), std::string_view::npos);
      EXPECT_EQ(find(text + std::string(1, pair[0]), 0),
                std::string_view::npos);
      // The text's last two bytes are a place like any other.
      EXPECT_EQ(find(text + std::string(pair), 0), at);
    }
  }
  EXPECT_EQ(find("", 0), std::string_view::npos);
  EXPECT_EQ(find("ge", 2), std::string_view::npos);
}

}  // namespace
}  // namespace quillmark::process
