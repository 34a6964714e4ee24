/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Byte searches over whole texts, vectorised where the processor allows:
// the header text in a file, the comment end, the two licence words.

#include <cstddef>
#include <string_view>

namespace quillmark::process {

/// Position of the first `needle` in `content`, or npos; the empty needle is
/// found at 0.
std::size_t findText(std::string_view content, std::string_view needle);

/// Keeps findText to its 16-byte vectors even where the processor has wider
/// ones, or (false) lets it choose again: for tests that hold the two alike.
void useNarrowSearchOnly(bool on);

/// True when `content` holds `needle` anywhere, byte for byte; the empty
/// needle is held by every content.
bool containsText(std::string_view content, std::string_view needle);

/// True when `text` holds "copyright" or "license" anywhere, compared after
/// the Unicode simple lower-case mapping; invalid UTF-8 never matches.
bool containsLicenseWord(std::string_view text);

/// Bytes the longest of those words can span: "copyright" with its 'i'
/// written as the two-byte U+0130.
inline constexpr std::size_t kLongestWord = 10;

/// Calls `f` with each line of an LF-separated text, its LF left out.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
  while (true) {
    const std::size_t lf = text.find('\n');
    f(text.substr(0, lf));
    if (lf == std::string_view::npos) {
      return;
    }
    text.remove_prefix(lf + 1);
  }
}

}  // namespace quillmark::process
