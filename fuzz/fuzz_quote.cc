/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes the printed form of a file name. The input is the name. What is
// printed must hold nothing a terminal or a log viewer acts on, must read
// back to the very bytes of the name, and must be the name itself when the
// name is plain. As a GitHub annotation's file property it holds nothing
// that ends the property or the command, and reads back through GitHub's
// escapes. Cut for a message, it is a start of the name that splits no
// character, at most the bytes allowed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/quote.h"
#include "quillmark/options.h"
#include "quillmark_check/encodings.h"
#include "reference.h"

namespace qf = quillmark::fuzz;

namespace {

// The characters that may not be printed as themselves.
bool unsafe(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    return true;
  }
  switch (cp) {
    case 0x061C:  // the Arabic letter mark
    case 0x200E:  // left-to-right mark
    case 0x200F:  // right-to-left mark
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
    case 0x202A:
    case 0x202B:
    case 0x202C:
    case 0x202D:
    case 0x202E:  // embeddings, pop, overrides
    case 0x2066:
    case 0x2067:
    case 0x2068:
    case 0x2069:  // isolates
      return true;
    default:
      return false;
  }
}

// Reads a printed name back: as it is without quotes, else the C escapes
// undone. Gives nothing for a text that is not one the quoting can write.
std::optional<std::string> unquote(std::string_view q) {
  if (q.empty() || q.front() != '"') {
    return std::string(q);
  }
  if (q.size() < 2 || q.back() != '"') {
    return std::nullopt;
  }
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const char c = q[i];
    if (c == '"') {
      return std::nullopt;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == q.size()) {
      return std::nullopt;
    }
    // clang-format off
    switch (q[i]) {
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 't': out += '\t'; continue;
      case 'n': out += '\n'; continue;
      case 'v': out += '\v'; continue;
      case 'f': out += '\f'; continue;
      case 'r': out += '\r'; continue;
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      default: break;
    }
    // clang-format on
    auto octal = [&](std::size_t k, char hi) {
      return k < q.size() && q[k] >= '0' && q[k] <= hi;
    };
    if (!octal(i, '3') || !octal(i + 1, '7') || !octal(i + 2, '7')) {
      return std::nullopt;
    }
    out += static_cast<char>((q[i] - '0') * 64 + (q[i + 1] - '0') * 8 +
                             (q[i + 2] - '0'));
    i += 2;
  }
  return out;
}

// Undoes GitHub's escapes of a property; nothing for any other "%".
std::optional<std::string> unescapeProperty(std::string_view p) {
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') {
      out += p[i];
      continue;
    }
    const std::string_view code = p.substr(i + 1, 2);
    if (code == "25") {
      out += '%';
    } else if (code == "0D") {
      out += '\r';
    } else if (code == "0A") {
      out += '\n';
    } else if (code == "3A") {
      out += ':';
    } else if (code == "2C") {
      out += ',';
    } else {
      return std::nullopt;
    }
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string printed = quillmark::quotePath(name);

  for (char c : printed) {
    const unsigned char b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
  }
  for (const qf::CodePoint& c : qf::decode(printed)) {
    FUZZ_CHECK(c.valid);
    FUZZ_CHECK(!unsafe(c.cp));
  }
  const std::optional<std::string> back = unquote(printed);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == name);

  bool plain = true;
  for (const qf::CodePoint& c : qf::decode(name)) {
    plain = plain && c.valid && !unsafe(c.cp) && c.cp != '"' && c.cp != '\\';
  }
  FUZZ_CHECK(plain ? printed == name : printed.front() == '"');

  const std::string property = quillmark::check::githubProperty(printed);
  FUZZ_CHECK(property.find_first_of("\r\n,:") == std::string::npos);
  FUZZ_CHECK(unescapeProperty(property) == printed);

  // Another program's words keep their line ends and nothing else that is
  // unsafe to show.
  const std::string shown =
      quillmark::showText(name, quillmark::LineEnds::kept);
  for (const qf::CodePoint& c : qf::decode(shown)) {
    FUZZ_CHECK(c.valid);
    FUZZ_CHECK(c.cp == '\n' || !unsafe(c.cp));
  }
  FUZZ_CHECK(std::count(shown.begin(), shown.end(), '\n') ==
             std::count(name.begin(), name.end(), '\n'));
  // Made one line, it is as safe as a quoted name, and safe text is left
  // as it is.
  const std::string line =
      quillmark::showText(name, quillmark::LineEnds::escaped);
  for (const qf::CodePoint& c : qf::decode(line)) {
    FUZZ_CHECK(c.valid);
    FUZZ_CHECK(!unsafe(c.cp));
  }
  FUZZ_CHECK(quillmark::showText(line, quillmark::LineEnds::escaped) == line);

  // A diff header's name is printable ASCII, and left alone when it is.
  const std::string diffName = quillmark::quoteDiffName(name);
  for (char c : diffName) {
    FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  }
  FUZZ_CHECK(diffName == name || diffName.front() == '"');

  // The first input byte is how much a message may show.
  const std::size_t limit = size == 0 ? 0 : data[0];
  const std::string_view cut = quillmark::cutAtCharacter(name, limit);
  FUZZ_CHECK(name.substr(0, cut.size()) == cut);
  FUZZ_CHECK(name.size() <= limit ? cut.size() == name.size()
                                  : cut.size() <= limit);
  if (cut.size() < name.size()) {
    // It stops where a character begins, and as late as one fits.
    char32_t cp = 0;
    const std::size_t next = std::max<std::size_t>(
        quillmark::decodeCodePoint(name.substr(cut.size()), cp), 1);
    FUZZ_CHECK(cut.size() + next > limit);
    std::size_t at = 0;
    while (at < cut.size()) {
      at += std::max<std::size_t>(
          quillmark::decodeCodePoint(name.substr(at), cp), 1);
    }
    FUZZ_CHECK(at == cut.size());
  }
  return 0;
}
