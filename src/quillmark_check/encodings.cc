/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_check/encodings.h"

#include <cstdint>

#include "quillmark/options.h"

namespace quillmark::check {

// Turns arbitrary bytes into text fit for JSON, base64 and workflow commands. Validation and JSON
// quoting both advance by the length decodeCodePoint gives, where zero means a bad sequence, so
// they agree on which bytes are valid. No state is kept between calls, and empty input is valid
// UTF-8.
bool validUtf8(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    const std::size_t length = decodeCodePoint(s, cp);
    if (length == 0) {
      return false;
    }
    s.remove_prefix(length);
  }
  return true;
}

std::string jsonString(std::string_view s) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Copy one whole valid sequence, or stand in for one bad byte.
      char32_t cp;
      const std::size_t length = decodeCodePoint(s.substr(i), cp);
      if (length > 0) {
        out.append(s.substr(i, length));
        i += length;
      } else {
        // Skipping a single byte lets decoding resume at the next one: 0xFF followed by A gives
        // U+FFFD, then A.
        out += "\xEF\xBF\xBD";
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string base64(std::string_view bytes) {
  constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Dividing first rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) {
      n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    }
    if (i + 2 < bytes.size()) {
      n |= static_cast<unsigned char>(bytes[i + 2]);
    }
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // Padding replaces digits that no input byte reached: the lone byte 0x4D makes n 0x4D0000,
    // indexes 19 and 16, hence TQ==.
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

namespace {

// The percent sign must be escaped too, or a literal %0A in the text would be read back as a line
// end; it becomes %250A. One pass keeps inserted escapes from being escaped again.
std::string githubEscape(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case ':':
        // Colon and comma delimit properties, so only there do they need escaping.
        out += property ? "%3A" : ":";
        break;
      case ',':
        out += property ? "%2C" : ",";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string githubData(std::string_view text) {
  return githubEscape(text, false);
}

std::string githubProperty(std::string_view text) {
  return githubEscape(text, true);
}

}  // namespace quillmark::check
