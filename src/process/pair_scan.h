/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Finding where a word may start by its first two bytes, sixteen positions
// at a time: the scans that run over every byte of a file's head comments
// (for a copyright marker, for a generator's mark) look for words whose
// first letter alone is common in any text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillmark::process {

/// Two bytes that start a word looked for; with `foldFirst` or
/// `foldSecond`, that byte is an ASCII letter, given in lower case and
/// matched in either.
struct BytePair {
  char first;
  char second;
  bool foldFirst = false;
  bool foldSecond = false;
};

namespace pair_scan_detail {

inline bool pairAt(const char* p, const BytePair& q) {
  const auto a = static_cast<unsigned char>(p[0]);
  const auto b = static_cast<unsigned char>(p[1]);
  return (q.foldFirst ? a | 0x20u : a) == static_cast<unsigned char>(q.first) &&
         (q.foldSecond ? b | 0x20u : b) == static_cast<unsigned char>(q.second);
}

// Whether one of `pairs` starts at any of the 16 positions from `p`, which
// reads 17 bytes. Vector extensions, which GCC and clang lower on any
// target.
template <auto pairs>
bool anyIn16(const char* p) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes a, b;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, p + 1, sizeof b);
  const Bytes fa = a | 0x20, fb = b | 0x20;
  Bytes hit = {};
  for (const BytePair& q : pairs) {
    const Bytes x = q.foldFirst ? fa : a;
    const Bytes y = q.foldSecond ? fb : b;
    hit |= (Bytes)((x == static_cast<unsigned char>(q.first)) &
                   (y == static_cast<unsigned char>(q.second)));
  }
  std::uint64_t half[2];
  std::memcpy(half, &hit, sizeof half);
  return (half[0] | half[1]) != 0;
}

}  // namespace pair_scan_detail

/// The first position of `text` from `from` on where one of `pairs` (a
/// std::array of BytePair, known when compiling) starts, or npos.
template <auto pairs>
std::size_t findPair(std::string_view text, std::size_t from) {
  constexpr std::size_t kStep = 16;
  std::size_t i = from;
  while (i + 1 < text.size()) {
    if (i + kStep + 1 <= text.size() &&
        !pair_scan_detail::anyIn16<pairs>(text.data() + i)) {
      i += kStep;
      continue;
    }
    for (const std::size_t end = std::min(i + kStep, text.size() - 1); i < end;
         ++i) {
      for (const BytePair& q : pairs) {
        if (pair_scan_detail::pairAt(text.data() + i, q)) {
          return i;
        }
      }
    }
  }
  return std::string_view::npos;
}

}  // namespace quillmark::process
