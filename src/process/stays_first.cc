/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/stays_first.h"

#include <algorithm>
#include <array>
#include <optional>

#include "process/ascii.h"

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
  return static_cast<std::size_t>(std::count(
      content.begin(), content.begin() + static_cast<long>(at), '\n'));
}

// CR and LF are left out; a row that may cross line ends tests for them itself.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string_view skipSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) {
    s.remove_prefix(1);
  }
  return s;
}

bool startsWithWord(std::string_view s, std::string_view lowerWord) {
  return sameIgnoringAsciiCase(s.substr(0, lowerWord.size()), lowerWord);
}

bool isNameChar(char c) {
  return isAsciiAlnum(c) || c == '_' || c == '-' || c == '.';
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

// The line a row kept last: from its start up to `at`.
std::string_view lastLineBefore(std::string_view content, std::size_t at) {
  const std::size_t lf = at < 2 ? npos : content.rfind('\n', at - 2);
  const std::size_t start = lf == npos ? 0 : lf + 1;
  return content.substr(start, at - start);
}

// Whether a "/*" or "<!--" comment opened on `line` is still open at its
// end, so that whatever follows the line lands inside it. A line led by a
// line comment's marker opens nothing.
bool leavesCommentOpen(std::string_view line) {
  if (startsWithLineMarker(skipSpace(line))) {
    return false;
  }
  const FamilyForm& blockForm = formOf(Family::block);
  const FamilyForm& markupForm = formOf(Family::markup);
  // Each opening is looked for again only once the scan has passed the one
  // found, so that a line of many comments is read once.
  std::size_t block = line.find(blockForm.open);
  std::size_t markup = line.find(markupForm.open);
  for (;;) {
    if (block == npos && markup == npos) {
      return false;
    }
    const FamilyForm& form = block < markup ? blockForm : markupForm;
    const std::string_view close = closeMarker(form);
    const std::size_t end =
        line.find(close, std::min(block, markup) + form.open.size());
    if (end == npos) {
      return true;
    }
    const std::size_t p = end + close.size();
    if (block != npos && block < p) {
      block = line.find(blockForm.open, p);
    }
    if (markup != npos && markup < p) {
      markup = line.find(markupForm.open, p);
    }
  }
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

// Whether a PHP file starts as it must: past what the rows before it kept,
// a "<?php" with white space or the line end behind it and no "?>" on its
// line.
bool phpOpensAt(std::string_view content, std::size_t at) {
  const std::string_view line = lineAt(content, at);
  return line.starts_with("<?php") && (line.size() == 5 || isSpace(line[5])) &&
         line.find("?>") == npos;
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

// Past the literal whose quote (' or ") stands at `p`, or npos.
std::size_t pastQuoted(std::string_view content, std::size_t p) {
  const std::size_t close = content.find(content[p], p + 1);
  return close == npos ? npos : close + 1;
}

// Past the first `close` at or behind `p`, or npos.
std::size_t pastText(std::string_view content, std::size_t p,
                     std::string_view close) {
  const std::size_t at = content.find(close, p);
  return at == npos ? npos : at + close.size();
}

// Past the '>' that ends a markup declaration, a '>' in its quoted
// literals aside ("<!ENTITY e 'a>b'>"), or npos.
std::size_t pastDeclaration(std::string_view content, std::size_t p) {
  while (p != npos && p < content.size()) {
    const char c = content[p];
    if (c == '>') {
      return p + 1;
    }
    p = c == '"' || c == '\'' ? pastQuoted(content, p) : p + 1;
  }
  return npos;
}

// Past the ']' that ends an internal subset, read as XML reads it: its
// declarations, comments and processing instructions may hold "]>" of
// their own. npos when it does not end.
std::size_t pastInternalSubset(std::string_view content, std::size_t p) {
  while (p != npos && p < content.size()) {
    const std::string_view rest = content.substr(p);
    if (rest.starts_with(']')) {
      return p + 1;
    }
    if (const FamilyForm& markup = formOf(Family::markup);
        rest.starts_with(markup.open)) {
      p = pastText(content, p + markup.open.size(), closeMarker(markup));
    } else if (rest.starts_with("<?")) {
      p = pastText(content, p + 2, "?>");
    } else if (rest.starts_with("<!")) {
      p = pastDeclaration(content, p + 2);
    } else {
      ++p;
    }
  }
  return npos;
}

std::size_t keepDoctype(std::string_view content, std::size_t at) {
  constexpr std::string_view kOpen = "<!doctype";
  std::size_t p = at;
  while (p < content.size() &&
         (isSpace(content[p]) || content[p] == '\r' || content[p] == '\n')) {
    ++p;
  }
  if (!startsWithWord(content.substr(p), kOpen)) {
    return 0;
  }
  // Its public and system literals may hold '>' or '[' too.
  for (p += kOpen.size(); p != npos && p < content.size();) {
    const char c = content[p];
    if (c == '>') {
      return lineEndFrom(content, p) - at;
    }
    if (c == '"' || c == '\'') {
      p = pastQuoted(content, p);
    } else if (c == '[') {
      p = pastInternalSubset(content, p + 1);
    } else {
      ++p;
    }
  }
  return 0;
}

// YAML front matter between "---" lines (or closed by "..."), or TOML
// front matter between "+++" lines, as Hugo reads it.
std::size_t keepFrontMatter(std::string_view content, std::size_t at) {
  if (at != bomLength(content)) {
    return 0;
  }
  const std::string_view fence = lineAt(content, at);
  if (fence != "---" && fence != "+++") {
    return 0;
  }
  for (std::size_t p = lineEndFrom(content, at); p < content.size();
       p = lineEndFrom(content, p)) {
    const std::string_view line = lineAt(content, p);
    if (line == fence || (fence == "---" && line == "...")) {
      return lineEndFrom(content, p) - at;
    }
  }
  return 0;
}

// A style sheet's "@charset": browsers honour it only as the very first
// bytes, byte for byte.
std::size_t keepCharset(std::string_view content, std::size_t at) {
  constexpr std::string_view kOpen = "@charset \"";
  const std::string_view line = lineAt(content, at);
  if (at != bomLength(content) || !line.starts_with(kOpen)) {
    return 0;
  }
  const std::size_t quote = line.find('"', kOpen.size());
  if (quote == npos || line.substr(quote + 1, 1) != ";") {
    return 0;
  }
  return lineEndFrom(content, at) - at;
}

// Whether an Emacs -*- line stands at `at`. Emacs reads a file's variables
// from its first line, or from its second behind a "#!" line.
bool isEmacsLineAt(std::string_view content, std::size_t at) {
  const std::size_t index = lineIndex(content, at);
  if (index > 1 || at == content.size() ||
      (index == 1 && !content.substr(bomLength(content)).starts_with("#!"))) {
    return false;
  }
  const std::string_view line = lineAt(content, at);
  const std::size_t first = line.find("-*-");
  return first != npos && line.find("-*-", first + 3) != npos;
}

// An Emacs line that opens a comment going on below it is not kept apart
// from that comment: a header behind the line would land inside it.
std::size_t keepEmacsLine(std::string_view content, std::size_t at) {
  if (!isEmacsLineAt(content, at) || leavesCommentOpen(lineAt(content, at))) {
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
    if (comment->size() <= key.size()) {
      continue;
    }
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      const char c = lowerAscii((*comment)[i]);
      same = c == key[i] || (c == '-' && key[i] == '_');
    }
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
  return at == bomLength(content)
             ? keepLinesWhile<isDockerDirective>(content, at)
             : 0;
}

// Whether `line` holds a modeline as vim reads one: "vi:", "vim:", "Vim:"
// or, behind white space, "ex:" (and "vim" with a version, "vim700:"),
// at the line's start or behind white space, with settings behind it.
bool holdsVimModeline(std::string_view line) {
  for (std::size_t p = 0; p < line.size(); ++p) {
    if (p > 0 && !isSpace(line[p - 1])) {
      continue;
    }
    const std::string_view rest = line.substr(p);
    std::size_t n = 0;
    if (rest.starts_with("vi:") || (p > 0 && rest.starts_with("ex:"))) {
      n = 3;
    } else if (rest.starts_with("vim") || rest.starts_with("Vim")) {
      n = 3;
      if (n < rest.size() &&
          (rest[n] == '<' || rest[n] == '=' || rest[n] == '>')) {
        ++n;
      }
      while (n < rest.size() && isAsciiDigit(rest[n])) {
        ++n;
      }
      if (n == rest.size() || rest[n] != ':') {
        continue;
      }
      ++n;
    } else {
      continue;
    }
    if (!skipSpace(rest.substr(n)).empty()) {
      return true;
    }
  }
  return false;
}

// A line that is one comment and nothing else: led by a line comment's
// marker, or one "/* */" or "<!-- -->" comment.
bool isWholeComment(std::string_view line) {
  line = skipSpace(line);
  while (!line.empty() && isSpace(line.back())) {
    line.remove_suffix(1);
  }
  if (startsWithLineMarker(line)) {
    return true;
  }
  return std::any_of(
      kFamilies.begin(), kFamilies.end(), [&](const FamilyForm& f) {
        const std::string_view close = closeMarker(f);
        return !f.open.empty() && line.starts_with(f.open) &&
               line.find(close, f.open.size()) == line.size() - close.size();
      });
}

// Vim reads modelines only in a file's first five lines (and its last
// five): one at the top stays where it is, in front of the header.
std::size_t keepVimModelines(std::string_view content, std::size_t at) {
  constexpr std::size_t kVimLines = 5;
  std::size_t p = at;
  while (p < content.size() && lineIndex(content, p) < kVimLines &&
         isWholeComment(lineAt(content, p)) &&
         holdsVimModeline(lineAt(content, p))) {
    p = lineEndFrom(content, p);
  }
  return p - at;
}

// One row of what stays first: the files it applies to (`lead` plain: every
// file), and how many bytes from `at` it keeps in `content` (0 for none). A
// row sees the bytes the rows before it kept in `content` up to `at`.
struct StaysFirstRow {
  Lead lead;
  std::size_t (*keeps)(std::string_view content, std::size_t at);
};

// The rows, in the order they are applied.
constexpr auto kRows = std::to_array<StaysFirstRow>({
    {Lead::plain, keepBom},
    {Lead::plain, keepShebang},
    {Lead::php, keepPhp},
    {Lead::plain, keepXmlDeclaration},
    {Lead::markup, keepDoctype},
    {Lead::markdown, keepFrontMatter},
    {Lead::css, keepCharset},
    {Lead::plain, keepEmacsLine},
    {Lead::python, keepCodingLine},
    {Lead::ruby, keepRubyMagic},
    {Lead::dockerfile, keepDockerDirectives},
    {Lead::plain, keepVimModelines},
});

}  // namespace

StaysFirst staysFirst(std::string_view content, Lead lead) {
  std::size_t at = 0;
  for (const StaysFirstRow& row : kRows) {
    if (row.lead != Lead::plain && row.lead != lead) {
      continue;
    }
    if (row.lead == Lead::php && !phpOpensAt(content, at)) {
      return {at, false};
    }
    at += row.keeps(content, at);
  }
  StaysFirst first{at, true};
  first.commentOpens = at > 0 && leavesCommentOpen(lastLineBefore(content, at));
  first.emacsComment =
      isEmacsLineAt(content, at) && leavesCommentOpen(lineAt(content, at));
  return first;
}

}  // namespace quillmark::process
