/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Slow, obviously correct versions of the engine's text rules. The fuzz
// targets compare the real code against these; they favour plainness over
// speed and share no code with the engine.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::fuzz {

/// Stops the run with a message libFuzzer shows beside the crashing input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(cond)              \
  do {                                \
    if (!(cond)) {                    \
      ::quillmark::fuzz::fail(#cond); \
    }                                 \
  } while (0)

/// One decoded character: its code point and the bytes it came from. A byte
/// that starts no valid sequence decodes alone, as U+FFFD.
struct CodePoint {
  char32_t cp;
  std::size_t offset;
  std::size_t length;
  bool valid;
};

/// Strict UTF-8: shortest form only, no surrogates, nothing above U+10FFFF.
/// Written from the table of well-formed byte sequences in the Unicode
/// standard, one row per case.
inline std::vector<CodePoint> decode(std::string_view s) {
  std::vector<CodePoint> out;
  auto b = [&](std::size_t i) -> unsigned {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100u;
  };
  auto in = [](unsigned v, unsigned lo, unsigned hi) {
    return v >= lo && v <= hi;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned b0 = b(i), b1 = b(i + 1), b2 = b(i + 2), b3 = b(i + 3);
    std::size_t n = 0;
    if (b0 <= 0x7F) {
      n = 1;
    } else if (in(b0, 0xC2, 0xDF) && in(b1, 0x80, 0xBF)) {
      n = 2;
    } else if (b0 == 0xE0 && in(b1, 0xA0, 0xBF) && in(b2, 0x80, 0xBF)) {
      n = 3;
    } else if ((in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) &&
               in(b1, 0x80, 0xBF) && in(b2, 0x80, 0xBF)) {
      n = 3;
    } else if (b0 == 0xED && in(b1, 0x80, 0x9F) && in(b2, 0x80, 0xBF)) {
      n = 3;
    } else if (b0 == 0xF0 && in(b1, 0x90, 0xBF) && in(b2, 0x80, 0xBF) &&
               in(b3, 0x80, 0xBF)) {
      n = 4;
    } else if (in(b0, 0xF1, 0xF3) && in(b1, 0x80, 0xBF) && in(b2, 0x80, 0xBF) &&
               in(b3, 0x80, 0xBF)) {
      n = 4;
    } else if (b0 == 0xF4 && in(b1, 0x80, 0x8F) && in(b2, 0x80, 0xBF) &&
               in(b3, 0x80, 0xBF)) {
      n = 4;
    }
    if (n == 0) {
      out.push_back({0xFFFD, i, 1, false});
      ++i;
      continue;
    }
    char32_t cp;
    switch (n) {
      case 1:
        cp = b0;
        break;
      case 2:
        cp = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
        break;
      case 3:
        cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        break;
      default:
        cp = ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) |
             (b3 & 0x3F);
        break;
    }
    out.push_back({cp, i, n, true});
    i += n;
  }
  return out;
}

inline void encode(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

/// The Unicode simple lower-case mapping, for every character that maps to
/// an ASCII letter (A-Z, U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE and
/// U+212A KELVIN SIGN). Every other character is left as it is: it encodes
/// to bytes of 0x80 and above, so neither it nor its real lower-case form
/// can ever be part of an ASCII search word.
inline char32_t toLowerSimple(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') {
    return cp - 'A' + 'a';
  }
  if (cp == 0x0130) {
    return 'i';
  }
  if (cp == 0x212A) {
    return 'k';
  }
  return cp;
}

/// Decode, lower-case, encode: invalid bytes become U+FFFD.
inline std::string lowerCopy(std::string_view s) {
  std::string out;
  for (const CodePoint& r : decode(s)) {
    encode(out, toLowerSimple(r.cp));
  }
  return out;
}

inline bool mentionsLicence(std::string_view s) {
  std::string lowered = lowerCopy(s);
  return lowered.find("copyright") != std::string::npos ||
         lowered.find("license") != std::string::npos;
}

/// The Unicode White_Space property, listed in full.
inline bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

inline std::string_view trim(std::string_view s) {
  std::vector<CodePoint> codePoints = decode(s);
  std::size_t first = 0;
  while (first < codePoints.size() && codePoints[first].valid &&
         isWhiteSpace(codePoints[first].cp)) {
    ++first;
  }
  std::size_t last = codePoints.size();
  while (last > first && codePoints[last - 1].valid &&
         isWhiteSpace(codePoints[last - 1].cp)) {
    --last;
  }
  if (first == last) {
    return {};
  }
  std::size_t begin = codePoints[first].offset;
  std::size_t end = codePoints[last - 1].offset + codePoints[last - 1].length;
  return s.substr(begin, end - begin);
}

/// The header region, built line by line as the rule is first stated.
inline std::string headerRegion(std::string_view content) {
  std::string accumulated;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = content.find('\n', start);
    std::string_view line = content.substr(start, lf == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : lf - start);
    if (line.find("*/") != std::string_view::npos) {
      accumulated += line;
      return accumulated;
    }
    if (lf == std::string_view::npos) {
      return {};
    }
    accumulated += line;
    accumulated += '\n';
    start = lf + 1;
  }
}

inline std::string_view stripLF(std::string_view s) {
  while (!s.empty() && s.front() == '\n') {
    s.remove_prefix(1);
  }
  return s;
}

/// A region is plain when it is blank lines (space, tab, CR, LF) then one
/// block comment whose "*/" ends the region, save at most one CR.
inline bool isPlainRegion(std::string_view region) {
  std::size_t open = region.find("/*");
  if (open == std::string_view::npos) {
    return false;
  }
  for (std::size_t i = 0; i < open; ++i) {
    char c = region[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  std::size_t close = region.find("*/");
  if (close == std::string_view::npos || close < open + 2) {
    return false;
  }
  std::string_view tail = region.substr(close + 2);
  return tail.empty() || tail == "\r";
}

}  // namespace quillmark::fuzz
