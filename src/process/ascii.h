/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Letters as file names and the words of a header are compared: ASCII
// only, whatever the locale, so that a name matches the same way on every
// machine.

#include <cstddef>
#include <string_view>

namespace quillmark::process {

/// `c` in lower case when it is an ASCII capital; any other byte as it is.
constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Whether `c` is ASCII white space: space, tab, line feed, vertical tab,
/// form feed or carriage return.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

/// Whether `c` is ASCII white space that stands within a line: white space
/// but the line feed and the carriage return.
constexpr bool isAsciiLineSpace(char c) {
  return isAsciiSpace(c) && c != '\n' && c != '\r';
}

/// Whether `c` is ASCII white space but the line feed: what may trail on a
/// line taken without its LF, the CR of a CRLF with it.
constexpr bool isAsciiSpaceButLf(char c) {
  return isAsciiSpace(c) && c != '\n';
}

/// Whether `c` is an ASCII letter, either case.
constexpr bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// Whether `c` is one of the ASCII digits 0 to 9.
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

/// Whether `c` is an ASCII letter or digit.
constexpr bool isAsciiAlnum(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c);
}

/// Whether `a` and `b` are the same bytes but for the case of ASCII letters.
constexpr bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace quillmark::process
