/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/stays_first.h"

#include <algorithm>

namespace quillmark::process {

namespace {

// Works out how many bytes at the top of a file must stay in front of an inserted header.
// staysFirst() walks kRows in order and hands each row that applies the whole content and `at`,
// the sum of what earlier rows kept; a row answers with the further bytes it keeps, or 0. The rows
// therefore depend on their order, and several apply only while `at` still equals the byte-order
// mark's length. The helpers work on views of the content and share only constants, so nothing is
// copied.
constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::size_t bomLength(std::string_view content) {
  return content.starts_with(kBom) ? kBom.size() : 0;
}

// Just past the LF that ends the line holding `pos`, or the content's end.
std::size_t lineEndFrom(std::string_view content, std::size_t pos) {
  const std::size_t lf = content.find('\n', pos);
  // Without a further LF this gives the content's size, which is what ends the loops that step
  // from line to line.
  return lf == npos ? content.size() : lf + 1;
}

// The line that starts at `at`, without its line end.
std::string_view lineAt(std::string_view content, std::size_t at) {
  std::string_view line = content.substr(at, lineEndFrom(content, at) - at);
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  // Stripped after the LF, so that a CRLF line compares equal to a plain "---".
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// 0 for the first line of the file.
std::size_t lineIndex(std::string_view content, std::size_t at) {
  return static_cast<std::size_t>(
      std::count(content.begin(), content.begin() + static_cast<long>(at), '\n'));
}

// CR and LF are left out; a row that may cross line ends tests for them itself.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string_view skipSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) {
    s.remove_prefix(1);
  }
  return s;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Tests a prefix only: what follows the word is the caller's to check. `lowerWord` must already be
// lower case, since only `s` is folded.
bool startsWithWord(std::string_view s, std::string_view lowerWord) {
  if (s.size() < lowerWord.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lowerWord.size(); ++i) {
    if (lower(s[i]) != lowerWord[i]) {
      return false;
    }
  }
  return true;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// "#" and white space, then what follows.
std::optional<std::string_view> hashComment(std::string_view line) {
  line = skipSpace(line);
  if (!line.starts_with('#')) {
    return std::nullopt;
  }
  return skipSpace(line.substr(1));
}

// A line Python reads its source encoding from: a comment holding "coding"
// with ':' or '=' behind it and a name after that.
bool isCodingLine(std::string_view line) {
  const std::optional<std::string_view> comment = hashComment(line);
  if (!comment) {
    return false;
  }
  // An earlier "coding" may lack the separator, so each one is tried: "# coding style, coding:
  // utf-8" fails at the first and holds at the second. The word may also end a longer one, as in
  // "fileencoding=utf-8".
  for (std::size_t p = comment->find("coding"); p != npos;
       p = comment->find("coding", p + 1)) {
    std::string_view rest = comment->substr(p + 6);
    if (rest.starts_with(':') || rest.starts_with('=')) {
      rest = skipSpace(rest.substr(1));
      if (!rest.empty() && isNameChar(rest.front())) {
        return true;
      }
    }
  }
  return false;
}

bool isCommentOrBlank(std::string_view line) {
  line = skipSpace(line);
  return line.empty() || line.starts_with('#');
}

std::size_t keepBom(std::string_view content, std::size_t at) {
  return at == 0 ? bomLength(content) : 0;
}

std::size_t keepShebang(std::string_view content, std::size_t at) {
  const std::string_view rest = content.substr(at);
  // Rust's inner attribute "#![...]" is code.
  if (at != bomLength(content) || !rest.starts_with("#!") ||
      rest.starts_with("#![")) {
    return 0;
  }
  return lineEndFrom(content, at) - at;
}

// staysFirst() has already made this test at the same `at`; it matters here for callers that take
// the row from staysFirstRows().
std::size_t keepPhp(std::string_view content, std::size_t at) {
  return phpOpensAt(content, at) ? lineEndFrom(content, at) - at : 0;
}

std::size_t keepXmlDeclaration(std::string_view content, std::size_t at) {
  const std::string_view rest = content.substr(at);
  // The character behind "<?xml" must end the name, so "<?xml-stylesheet" is not taken for a
  // declaration. The size test comes first to keep rest[5] in range.
  if (at != bomLength(content) || !rest.starts_with("<?xml") ||
      (rest.size() > 5 && !isSpace(rest[5]) && rest[5] != '?' &&
       rest[5] != '\r' && rest[5] != '\n')) {
    return 0;
  }
  const std::size_t close = content.find("?>", at);
  // A declaration may span lines, so the line holding "?>" is the last one kept; with no "?>" just
  // the first line is.
  return lineEndFrom(content, close == npos ? at : close) - at;
}

std::size_t keepDoctype(std::string_view content, std::size_t at) {
  std::size_t p = at;
  // Blank lines before the doctype are stepped over but still count in the result, which is
  // measured from `at`.
  while (p < content.size() && (isSpace(content[p]) || content[p] == '\r' ||
                                content[p] == '\n')) {
    ++p;
  }
  if (!startsWithWord(content.substr(p), "<!doctype")) {
    return 0;
  }
  // An internal subset in [...] may hold '>' of its own.
  std::size_t close = content.find('>', p);
  const std::size_t open = content.find('[', p);
  // In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the first '>' is at 28, behind the '[' at 12, so the
  // search resumes from the ']' at 29 and ends at 30. A '[' behind the first '>' belongs to later
  // text and is ignored.
  if (open != npos && open < close) {
    const std::size_t end = content.find(']', open);
    close = end == npos ? npos : content.find('>', end);
  }
  if (close == npos) {
    return 0;
  }
  return lineEndFrom(content, close) - at;
}

std::size_t keepFrontMatter(std::string_view content, std::size_t at) {
  if (at != bomLength(content) || lineAt(content, at) != "---") {
    return 0;
  }
  // Starts on the second line, as the opening "---" would otherwise close itself. "---", "title:
  // x", "---" with LF ends keeps 4 + 9 + 4 = 17 bytes; a block never closed keeps none.
  for (std::size_t p = lineEndFrom(content, at); p < content.size();
       p = lineEndFrom(content, p)) {
    const std::string_view line = lineAt(content, p);
    if (line == "---" || line == "...") {
      return lineEndFrom(content, p) - at;
    }
  }
  return 0;
}

// Emacs reads a file's variables from its first line, or from its second
// behind a "#!" line.
std::size_t keepEmacsLine(std::string_view content, std::size_t at) {
  const std::size_t index = lineIndex(content, at);
  if (index > 1 || at == content.size() ||
      (index == 1 && !content.substr(bomLength(content)).starts_with("#!"))) {
    return 0;
  }
  const std::string_view line = lineAt(content, at);
  const std::size_t first = line.find("-*-");
  // Searching from first + 3 stops the two marks from sharing characters, as they would in
  // "-*-*-".
  if (first == npos || line.find("-*-", first + 3) == npos) {
    return 0;
  }
  return lineEndFrom(content, at) - at;
}

std::size_t keepCodingLine(std::string_view content, std::size_t at) {
  const std::size_t index = lineIndex(content, at);
  if (index > 1 || at == content.size()) {
    return 0;
  }
  const std::size_t next = lineEndFrom(content, at);
  if (isCodingLine(lineAt(content, at))) {
    return next - at;
  }
  // Python also reads the second line when the first is only a comment.
  if (index == 0 && next < content.size() &&
      isCommentOrBlank(lineAt(content, at)) &&
      isCodingLine(lineAt(content, next))) {
    return lineEndFrom(content, next) - at;
  }
  return 0;
}

// "# key: value" with a key Ruby reads as a magic comment; '-' and '_' are
// alike in the key.
bool isRubyMagic(std::string_view line) {
  static constexpr std::string_view kKeys[] = {
      "frozen_string_literal", "encoding",        "coding",
      "warn_indent",           "warn_past_scope", "shareable_constant_value"};
  const std::optional<std::string_view> comment = hashComment(line);
  if (!comment) {
    return false;
  }
  for (std::string_view key : kKeys) {
    // A key needs at least a ':' behind it, and this bound also keeps the index below inside the
    // comment.
    if (comment->size() <= key.size()) {
      continue;
    }
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      const char c = lower((*comment)[i]);
      same = c == key[i] || (c == '-' && key[i] == '_');
    }
    // The key must open the comment, unlike in isCodingLine(), which is why "encoding" and
    // "coding" are both listed.
    if (same && skipSpace(comment->substr(key.size())).starts_with(':')) {
      return true;
    }
  }
  return false;
}

bool isDockerDirective(std::string_view line) {
  static constexpr std::string_view kNames[] = {"syntax", "escape", "check"};
  const std::optional<std::string_view> comment = hashComment(line);
  if (!comment) {
    return false;
  }
  for (std::string_view name : kNames) {
    // The '=' test also rejects longer words: "# checker=1" leaves "er=1" behind "check".
    if (startsWithWord(*comment, name) &&
        skipSpace(comment->substr(name.size())).starts_with('=')) {
      return true;
    }
  }
  return false;
}

template <bool (*Keeps)(std::string_view)>
std::size_t keepLinesWhile(std::string_view content, std::size_t at) {
  std::size_t p = at;
  // Stops at the first line that does not match, a blank one included. Each round moves at least
  // one byte on, so the loop ends.
  while (p < content.size() && Keeps(lineAt(content, p))) {
    p = lineEndFrom(content, p);
  }
  return p - at;
}

std::size_t keepRubyMagic(std::string_view content, std::size_t at) {
  return keepLinesWhile<isRubyMagic>(content, at);
}

// Docker reads directives only before any other line.
std::size_t keepDockerDirectives(std::string_view content, std::size_t at) {
  return at == bomLength(content) ? keepLinesWhile<isDockerDirective>(content, at)
                                  : 0;
}

// The byte-order mark comes first because later rows measure against it, and the "#!" line comes
// before the rows that may start on the second line. The size is repeated in staysFirstRows() and
// its declaration, so a new row changes all of them.
constexpr std::array<StaysFirstRow, 10> kRows{{
    {"UTF-8 byte-order mark", Lead::plain, keepBom},
    {"#! line", Lead::plain, keepShebang},
    {"<?php line", Lead::php, keepPhp},
    {"XML declaration", Lead::plain, keepXmlDeclaration},
    {"<!DOCTYPE>", Lead::markup, keepDoctype},
    {"front matter", Lead::markdown, keepFrontMatter},
    {"Emacs -*- line", Lead::plain, keepEmacsLine},
    {"Python coding line", Lead::python, keepCodingLine},
    {"Ruby magic comments", Lead::ruby, keepRubyMagic},
    {"Dockerfile parser directives", Lead::dockerfile, keepDockerDirectives},
}};

}  // namespace

bool phpOpensAt(std::string_view content, std::size_t at) {
  const std::string_view line = lineAt(content, at);
  return line.starts_with("<?php") &&
         (line.size() == 5 || isSpace(line[5])) &&
         line.find("?>") == npos;
}

const std::array<StaysFirstRow, 10>& staysFirstRows() { return kRows; }

StaysFirst staysFirst(std::string_view content, Lead lead) {
  std::size_t at = 0;
  for (const StaysFirstRow& row : kRows) {
    if (row.lead != Lead::plain && row.lead != lead) {
      continue;
    }
    // Tested once the byte-order mark and "#!" rows have run: "#!/usr/bin/php" moves `at` to 15,
    // and "<?php" on the next line then brings it to 21. On failure the remaining rows are
    // skipped.
    if (row.lead == Lead::php && !phpOpensAt(content, at)) {
      return {at, false};
    }
    // A row's bytes end at or before the content's end, so `at` stays a valid start for the next
    // row's substr().
    at += row.keeps(content, at);
  }
  return {at, true};
}

}  // namespace quillmark::process
