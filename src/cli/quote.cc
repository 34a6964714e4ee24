/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "cli/quote.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "process/utf8.h"

namespace quillmark {

namespace {

using process::decodeCodePoint;

// The letter of a byte's C escape (\a \b \t \n \v \f \r \" \\), or 0 when
// it has none: the one rule all three ways of quoting share.
constexpr std::array<char, 256> kEscapeLetter = [] {
  std::array<char, 256> letter{};
  letter['\a'] = 'a';
  letter['\b'] = 'b';
  letter['\t'] = 't';
  letter['\n'] = 'n';
  letter['\v'] = 'v';
  letter['\f'] = 'f';
  letter['\r'] = 'r';
  letter['"'] = '"';
  letter['\\'] = '\\';
  return letter;
}();

// Appends the C escape of `byte` and says so, or appends nothing.
bool appendLetter(std::string& out, unsigned char byte) {
  const char letter = kEscapeLetter[byte];
  if (letter == 0) {
    return false;
  }
  out += '\\';
  out += letter;
  return true;
}

void appendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// ---- The fixed tool's quoting ----

// Whether a valid code point is shown as itself when quoted. This approximates
// the Unicode "graphic" categories without a table: every code point counts as
// printable except the C0 and C1 controls, U+00AD, the space separators other
// than U+0020, U+2028/U+2029, the common format characters, surrogates,
// noncharacters and private-use code points. Unassigned code points therefore
// pass as printable, which a full category table would escape.
bool isPrintable(char32_t r) {
  auto in = [r](char32_t lo, char32_t hi) { return r >= lo && r <= hi; };
  if (r < 0x20 || in(0x7F, 0x9F) || r == 0xAD) {
    return false;
  }
  if (r == 0xA0 || r == 0x1680 || in(0x2000, 0x200A) || r == 0x202F ||
      r == 0x205F || r == 0x3000 || r == 0x2028 || r == 0x2029) {
    return false;
  }
  if (in(0x200B, 0x200F) || in(0x202A, 0x202E) || in(0x2060, 0x206F) ||
      r == 0xFEFF || in(0x0600, 0x0605) || r == 0x061C || r == 0x06DD ||
      r == 0x070F || r == 0x180E || in(0xFFF9, 0xFFFB) || r == 0xE0001 ||
      in(0xE0020, 0xE007F)) {
    return false;
  }
  if (in(0xD800, 0xDFFF) || in(0xFDD0, 0xFDEF) || (r & 0xFFFE) == 0xFFFE) {
    return false;
  }
  return !(in(0xE000, 0xF8FF) || in(0xF0000, 0x10FFFF));
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xF];
  }
}

void appendFixedEscaped(std::string& out, char32_t r, std::string_view bytes) {
  if (r < 0x80 && appendLetter(out, static_cast<unsigned char>(r))) {
    return;
  }
  if (isPrintable(r)) {
    out += bytes;
  } else if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

// ---- The companions' quoting ----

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
// starts no valid sequence), and whether it is unsafe to show as itself.
std::size_t nextUnsafe(std::string_view s, bool& escaped) {
  const unsigned char b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    escaped = b < 0x20 || b == 0x7F;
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

// As nextUnsafe, and a quote or a backslash is escaped too: inside quotes
// they would make the name read otherwise.
std::size_t next(std::string_view s, bool& escaped) {
  const std::size_t length = nextUnsafe(s, escaped);
  escaped = escaped || s[0] == '"' || s[0] == '\\';
  return length;
}

void appendEscaped(std::string& out, std::string_view bytes) {
  if (bytes.size() == 1 &&
      appendLetter(out, static_cast<unsigned char>(bytes[0]))) {
    return;
  }
  for (char c : bytes) {
    appendOctal(out, static_cast<unsigned char>(c));
  }
}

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

std::string quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    char32_t cp = 0;
    std::size_t length = decodeCodePoint(s, cp);
    if (length == 0) {
      // A byte that starts no valid sequence is shown as itself, in hex.
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    appendFixedEscaped(out, cp, s.substr(0, length));
    s.remove_prefix(length);
  }
  out += '"';
  return out;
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

std::string quoteArgument(std::string_view value) {
  if (plainPrefix(value) != value.size()) {
    return quotePath(value);
  }
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  out += value;
  out += '"';
  return out;
}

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

std::string showText(std::string_view text, LineEnds lineEnds) {
  std::string out;
  out.reserve(text.size());
  bool escaped = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = nextUnsafe(text.substr(i), escaped);
    const std::string_view bytes = text.substr(i, length);
    if (escaped && (text[i] != '\n' || lineEnds == LineEnds::escaped)) {
      appendEscaped(out, bytes);
    } else {
      out.append(bytes);
    }
    i += length;
  }
  return out;
}

// ---- The diff headers' quoting ----

std::string quoteDiffName(std::string_view name) {
  // git apply reads a quoted name byte by byte: any byte outside printable
  // ASCII is escaped, a UTF-8 character's bytes as well.
  const auto special = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b >= 0x7F || c == '"' || c == '\\';
  };
  if (std::none_of(name.begin(), name.end(), special)) {
    return std::string(name);
  }
  std::string out = "\"";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (!special(c)) {
      out += c;
    } else if (!appendLetter(out, b)) {
      appendOctal(out, b);
    }
  }
  out += '"';
  return out;
}

}  // namespace quillmark
