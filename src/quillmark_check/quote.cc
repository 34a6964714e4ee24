/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_check/quote.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "quillmark/options.h"

namespace quillmark::companion {

namespace {

// A character that must not reach a terminal or a log viewer as itself:
// it ends or moves a line, starts a terminal sequence, or changes the
// order in which the text after it is shown. The direction marks are
// invisible too: two names that differ only by one look the same.
bool unsafe(char32_t cp) {
  auto in = [cp](char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; };
  return cp < 0x20 || in(0x7F, 0x9F) || cp == 0x2028 || cp == 0x2029 ||
         in(0x202A, 0x202E) || in(0x2066, 0x2069) || cp == 0x200E ||
         cp == 0x200F || cp == 0x061C;
}

// The length of the character at the start of `s` (1 for a byte that
// starts no valid sequence), and whether it is written escaped.
std::size_t next(std::string_view s, bool& escaped) {
  const unsigned char b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    escaped = b < 0x20 || b == 0x7F || b == '"' || b == '\\';
    return 1;
  }
  char32_t cp = 0;
  const std::size_t length = decodeCodePoint(s, cp);
  if (length == 0) {
    escaped = true;
    return 1;
  }
  escaped = unsafe(cp);
  return length;
}

void appendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

void appendEscaped(std::string& out, std::string_view bytes) {
  if (bytes.size() == 1) {
    // clang-format off
    switch (bytes[0]) {
      case '\a': out += "\\a"; return;
      case '\b': out += "\\b"; return;
      case '\t': out += "\\t"; return;
      case '\n': out += "\\n"; return;
      case '\v': out += "\\v"; return;
      case '\f': out += "\\f"; return;
      case '\r': out += "\\r"; return;
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      default: break;
    }
    // clang-format on
  }
  for (char c : bytes) {
    appendOctal(out, static_cast<unsigned char>(c));
  }
}

}  // namespace

namespace {

// Whether an ASCII byte is written as itself: every byte of nearly every
// path is one, and looks up here without decoding.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7F; ++b) {
    plain[b] = b != '"' && b != '\\';
  }
  return plain;
}();

// Whether the eight bytes at `p` are all plain ASCII, tested at once: none
// has its top bit set, none lies below 0x20, and none is DEL, '"' or '\\'.
// A byte's test may borrow from the byte above it only when it is itself
// true, so the word's answer is exact.
bool plainWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto zeroByte = [](std::uint64_t v) {
    return (v - kOnes) & ~v & kHigh;
  };
  const std::uint64_t special =
      (w & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh) |
      zeroByte(w ^ (0x7F * kOnes)) | zeroByte(w ^ ('"' * kOnes)) |
      zeroByte(w ^ ('\\' * kOnes));
  return special == 0;
}

// The length of the plain start of `path`: all of it for a plain path.
std::size_t plainPrefix(std::string_view path) {
  std::size_t plain = 0;
  bool escaped = false;
  while (plain < path.size()) {
    while (plain + 8 <= path.size() && plainWord(path.data() + plain)) {
      plain += 8;
    }
    if (plain == path.size()) {
      break;
    }
    if (kPlainAscii[static_cast<unsigned char>(path[plain])]) {
      ++plain;
      continue;
    }
    const std::size_t length = next(path.substr(plain), escaped);
    if (escaped) {
      break;
    }
    plain += length;
  }
  return plain;
}

}  // namespace

void writeQuoted(Output& out, std::string_view path) {
  if (plainPrefix(path) == path.size()) {
    out.write(path);
  } else {
    out.write(quotePath(path));
  }
}

std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  std::size_t end = 0;
  while (end < limit) {
    char32_t cp = 0;
    const std::size_t length =
        std::max<std::size_t>(decodeCodePoint(text.substr(end), cp), 1);
    if (end + length > limit) {
      break;
    }
    end += length;
  }
  return text.substr(0, end);
}

void writeQuotedShort(Output& out, std::string_view text) {
  const std::string_view shown = cutAtCharacter(text, kShownBytes);
  writeQuoted(out, shown);
  if (shown.size() < text.size()) {
    out.write("...");
  }
}

std::string quotePath(std::string_view path) {
  // Most names are plain: find the first character to escape, if any,
  // before building anything.
  const std::size_t plain = plainPrefix(path);
  bool escaped = false;
  if (plain == path.size()) {
    return std::string(path);
  }
  std::string out;
  out.reserve(path.size() + 8);
  out += '"';
  out.append(path.substr(0, plain));
  for (std::size_t i = plain; i < path.size();) {
    const std::size_t length = next(path.substr(i), escaped);
    const std::string_view bytes = path.substr(i, length);
    if (escaped) {
      appendEscaped(out, bytes);
    } else {
      out.append(bytes);
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace quillmark::companion
