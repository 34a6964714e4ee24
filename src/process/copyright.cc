/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/copyright.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "process/ascii.h"
#include "process/comment_style.h"
#include "process/pair_scan.h"

namespace quillmark::process {
namespace {

constexpr std::string_view kWord = "copyright";
constexpr std::string_view kSign = "\xC2\xA9";  // ©

constexpr std::string_view kFileCopyrightTag = "spdx-filecopyrighttext:";

// Whether `c` goes on a name, so that a '.' or '/' next to it joins a
// path, an address or a file name.
bool isNameByte(char c) { return isAsciiAlnum(c) || c == '_'; }

// "Copyright" (any case) at `at` as a word of its own: "Copyrighted",
// "noncopyright" and a name or path holding it ("/copyright.html",
// "example.org/copyright", "COPYRIGHT.txt", "copyright_notice") are other
// words, but a comment's marker touching it is none ("//Copyright 2005").
// A digit may touch it behind: "Copyright2005 Acme" is a notice that lost
// a blank, and taking it for none would let a header go above it.
bool wordAt(std::string_view line, std::size_t at) {
  if (!sameIgnoringAsciiCase(line.substr(at, kWord.size()), kWord)) {
    return false;
  }
  if (at > 0) {
    const char c = line[at - 1];
    if (isNameByte(c) ||
        ((c == '.' || c == '/') && at > 1 && isNameByte(line[at - 2]))) {
      return false;
    }
  }
  const std::size_t after = at + kWord.size();
  if (after == line.size()) {
    return true;
  }
  const char c = line[after];
  return !isAsciiLetter(c) && c != '_' &&
         !((c == '.' || c == '/') && after + 1 < line.size() &&
           isNameByte(line[after + 1]));
}

bool parenAt(std::string_view line, std::size_t at) {
  return line.size() - at >= 3 && line[at] == '(' &&
         (line[at + 1] == 'c' || line[at + 1] == 'C') && line[at + 2] == ')';
}

// The bytes of `text` from `at` on that match the lower-case `word` in any
// ASCII case: 0 when they do not.
std::size_t tagAt(std::string_view text, std::size_t at,
                  std::string_view word) {
  return sameIgnoringAsciiCase(text.substr(at, word.size()), word) ? word.size()
                                                                   : 0;
}

constexpr std::string_view kPresent = "present";

// Reads a text for a years run, noting whether it looked past the end. A
// text cut at the bound (`cut`) has no byte behind it that could be known:
// a year or "present" must be seen to end before the cut, else the run ends
// in front of it, so that moving the cut (as an update that lengthens the
// run does) never lets the run grow.
class RunReader {
 public:
  explicit RunReader(std::string_view text, bool cut = false)
      : text_(text), cut_(cut) {}

  // The byte at `i`, or NUL past the end, which no run holds.
  char at(std::size_t i) {
    if (i >= text_.size()) {
      reachedEnd_ = true;
      return '\0';
    }
    return text_[i];
  }
  bool reachedEnd() const { return reachedEnd_; }

  // True when a word may end in front of `i`: no letter or digit there.
  bool endsWordAt(std::size_t i) {
    if (cut_ && i >= text_.size()) {
      return false;
    }
    return !isAsciiAlnum(at(i));
  }

  bool isYear(std::size_t i) {
    if (at(i) != '1' && at(i) != '2') {
      return false;
    }
    for (std::size_t k = i + 1; k < i + 4; ++k) {
      if (!isAsciiDigit(at(k))) {
        return false;
      }
    }
    return !(i > 0 && isAsciiAlnum(text_[i - 1])) && endsWordAt(i + 4);
  }

  // "present" (any case) as a word of its own at `i`: a range open to now.
  bool isPresent(std::size_t i) {
    for (std::size_t k = 0; k < kPresent.size(); ++k) {
      if (lowerAscii(at(i + k)) != kPresent[k]) {
        return false;
      }
    }
    return endsWordAt(i + kPresent.size());
  }

  std::size_t skipSpaces(std::size_t i) {
    while (at(i) == ' ' || at(i) == '\t') {
      ++i;
    }
    return i;
  }

  // The end of the range joiner at `i` ("-" or an en dash), or `i` itself.
  std::size_t joinerEnd(std::size_t i) {
    if (at(i) == '-') {
      return i + 1;
    }
    if (at(i) == kEnDash[0] && at(i + 1) == kEnDash[1] &&
        at(i + 2) == kEnDash[2]) {
      return i + kEnDash.size();
    }
    return i;
  }

  // A year or a range at `i`: its end, or `i` when none stands there.
  std::size_t item(std::size_t i) {
    if (!isYear(i)) {
      return i;
    }
    const std::size_t first = i + 4;
    const std::size_t joiner = skipSpaces(first);
    const std::size_t joined = joinerEnd(joiner);
    if (joined != joiner) {
      const std::size_t second = skipSpaces(joined);
      if (isYear(second)) {
        return second + 4;
      }
      if (isPresent(second)) {
        return second + kPresent.size();
      }
    }
    return first;
  }

  // The length of the years run at `i`, 0 for none.
  std::size_t run(std::size_t i) {
    std::size_t end = item(i);
    if (end == i) {
      return 0;
    }
    for (;;) {
      const std::size_t comma = skipSpaces(end);
      if (at(comma) != ',') {
        break;
      }
      const std::size_t next = skipSpaces(comma + 1);
      const std::size_t nextEnd = item(next);
      if (nextEnd == next) {
        break;
      }
      end = nextEnd;
    }
    return end - i;
  }

 private:
  std::string_view text_;
  bool cut_ = false;
  bool reachedEnd_ = false;
};

// A year or a range at `at` of `text`: its end, or `at` when none.
std::size_t itemAt(std::string_view text, std::size_t at) {
  return RunReader(text).item(at);
}

}  // namespace

std::size_t copyrightMarkAt(std::string_view text, std::size_t at,
                            MarkTag tag) {
  if (at >= text.size()) {
    return 0;
  }
  const char c = text[at];
  const bool wordStart = at == 0 || !isNameByte(text[at - 1]);
  switch (c) {
    case 'c':
    case 'C':
      return wordAt(text, at) ? kWord.size() : 0;
    case '(':
      return wordStart && parenAt(text, at) ? 3 : 0;
    case 's':
    case 'S':
      return tag == MarkTag::spdx && wordStart
                 ? tagAt(text, at, kFileCopyrightTag)
                 : 0;
    default:
      return c == kSign[0] && text.substr(at).starts_with(kSign) ? kSign.size()
                                                                 : 0;
  }
}

std::optional<std::size_t> copyrightMarker(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (copyrightMarkAt(line, i) != 0) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<int> yearAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || !RunReader(text).isYear(at)) {
    return std::nullopt;
  }
  int year = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    year = year * 10 + (text[i] - '0');
  }
  return year;
}

std::size_t yearsRunAt(std::string_view text, std::size_t at,
                       bool& reachedEnd) {
  reachedEnd = false;
  if (at > text.size()) {
    return 0;
  }
  // Past the bound, the run ends whatever follows: no window can tell.
  const bool bounded = text.size() - at > kLongestYearsRun;
  RunReader reader(
      text.substr(0, at + std::min(text.size() - at, kLongestYearsRun)),
      bounded);
  const std::size_t n = reader.run(at);
  reachedEnd = reader.reachedEnd() && !bounded;
  return n;
}

std::size_t yearsRunAt(std::string_view text, std::size_t at) {
  bool reachedEnd = false;
  return yearsRunAt(text, at, reachedEnd);
}

std::optional<YearsRun> yearsOf(std::string_view line) {
  const std::optional<std::size_t> marker = copyrightMarker(line);
  if (!marker) {
    return std::nullopt;
  }
  for (std::size_t i = *marker + copyrightMarkAt(line, *marker);
       i + 4 <= line.size(); ++i) {
    if (const std::size_t n = yearsRunAt(line, i); n != 0) {
      return YearsRun{i, i + n};
    }
  }
  return std::nullopt;
}

int latestYear(std::string_view run) {
  int latest = 0;
  RunReader reader(run);
  for (std::size_t i = 0; i + 4 <= run.size(); ++i) {
    if (const std::optional<int> year = yearAt(run, i)) {
      latest = std::max(latest, *year);
      i += 3;
    } else if (lowerAscii(run[i]) == kPresent[0] && reader.isPresent(i) &&
               (i == 0 || !isAsciiAlnum(run[i - 1]))) {
      return kPresentYear;
    }
  }
  return latest;
}

std::optional<std::string> updatedYears(std::string_view run, int year) {
  const std::size_t length = yearsRunAt(run, 0);
  if (length == 0 || year < 1000 || year > 2999 || latestYear(run) >= year) {
    return std::nullopt;
  }
  run = run.substr(0, length);
  // The run's last year or range: its range end is moved, a year gains one.
  std::size_t lastStart = 0;
  for (std::size_t i = 0; i < run.size();) {
    const std::size_t end = itemAt(run, i);
    if (end != i) {
      lastStart = i;
      i = end;
    } else {
      ++i;
    }
  }
  const std::size_t lastEnd = itemAt(run, lastStart);
  std::string out;
  out.reserve(run.size() + 5);
  if (lastEnd - lastStart > 4) {
    out.append(run.substr(0, lastEnd - 4));
  } else {
    out.append(run);
    out.push_back('-');
  }
  out.append(std::to_string(year));
  return out;
}

std::string yearsFor(std::string_view run, int year) {
  if (std::optional<std::string> updated = updatedYears(run, year)) {
    return *std::move(updated);
  }
  return std::string(run);
}

namespace {

// A comment line without the comment's markers and decoration on either
// side: what a line says, in any style.
std::string_view spoken(std::string_view line) {
  // In front, the bytes of the markers and of what decorates their lines
  // (" * ", "//!"), but for two: a lone '-' is a list's bullet or a
  // minus and stays unless it joins another ("--", "<!--"), and '>' only
  // ever closes a comment.
  auto leads = [&](std::size_t b) {
    const char c = line[b];
    if (c == '-') {
      return (b > 0 && line[b - 1] == '-') ||
             (b + 1 < line.size() &&
              (line[b + 1] == '-' || line[b + 1] == '!'));
    }
    return isAsciiSpaceButLf(c) || (isMarkerByte(c) && c != '>');
  };
  std::size_t b = 0;
  while (b < line.size() && leads(b)) {
    ++b;
  }
  auto closesAt = [&](std::size_t e) -> std::size_t {
    for (const FamilyForm& f : kFamilies) {
      const std::string_view close = closeMarker(f);
      if (!close.empty() && e >= b + close.size() &&
          line.substr(e - close.size(), close.size()) == close) {
        return close.size();
      }
    }
    return 0;
  };
  std::size_t e = line.size();
  for (;;) {
    if (e > b && isAsciiSpace(line[e - 1])) {
      --e;
    } else if (const std::size_t close = closesAt(e); close != 0) {
      e -= close;
    } else if (std::size_t box = e;
               e > b && (line[e - 1] == '*' || line[e - 1] == '#')) {
      // The right edge of a boxed comment ("... Inc.          *"), behind
      // a blank.
      while (box > b && line[box - 1] == line[e - 1]) {
        --box;
      }
      if (box == b || !isAsciiSpaceButLf(line[box - 1])) {
        break;
      }
      e = box;
    } else {
      break;
    }
  }
  return line.substr(b, e - b);
}

constexpr std::string_view kLicenseTag = "spdx-license-identifier:";

bool isFinalPunctuation(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':';
}

// Without trailing blanks and final punctuation.
std::string_view trimEnd(std::string_view s) {
  while (!s.empty() &&
         (isAsciiSpace(s.back()) || isFinalPunctuation(s.back()))) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

std::string cleanHolder(std::string_view name) {
  // White space first, so that the words looked for at the end are found
  // whatever stood between them.
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (isAsciiSpace(c)) {
      if (!out.empty() && out.back() != ' ') {
        out.push_back(' ');
      }
    } else {
      out.push_back(c);
    }
  }
  std::string_view s = trimEnd(out);
  constexpr std::string_view kReserved = "all rights reserved";
  while (s.size() >= kReserved.size() &&
         tagAt(s, s.size() - kReserved.size(), kReserved) != 0 &&
         (s.size() == kReserved.size() ||
          !isAsciiAlnum(s[s.size() - kReserved.size() - 1]))) {
    s = trimEnd(s.substr(0, s.size() - kReserved.size()));
  }
  // "Copyright (c) 1997 by Procom": the holder is Procom; "by" alone
  // names none.
  while (tagAt(s, 0, "by") != 0 && (s.size() == 2 || s[2] == ' ')) {
    s.remove_prefix(std::min<std::size_t>(s.size(), 3));
  }
  return std::string(s);
}

namespace {

// Words that, following a copyright marker, make it licence wording ("the
// above copyright notice", "THE COPYRIGHT HOLDERS", "copyright license to
// reproduce", "regarding copyright ownership", "the COPYRIGHT file") rather
// than a notice. Only words
// no holder starts with: a notice taken for wording would hide its holder.
constexpr std::string_view kWordingWords[] = {
    "notice",    "notices",    "holder",    "holders", "owner",
    "owners",    "law",        "laws",      "license", "licence",
    "licenses",  "licences",   "and",       "or",      "interest",
    "statement", "protection", "ownership", "file",    "files",
};

// The first two bytes of each marker: "co", "sp", "(c" in any ASCII case,
// and the sign's.
constexpr std::array<BytePair, 4> kMarkStarts{{
    {'c', 'o', true, true},
    {'s', 'p', true, true},
    {'(', 'c', false, true},
    {kSign[0], kSign[1]},
}};

// Where the next copyright marker stands in `text` from `from` on, or npos.
// This runs over every byte of each licence comment, where "c" and "s"
// are common: only where a marker's first two bytes stand is one tried.
std::size_t nextMark(std::string_view text, std::size_t from) {
  for (std::size_t i = findPair<kMarkStarts>(text, from);
       i != std::string_view::npos; i = findPair<kMarkStarts>(text, i + 1)) {
    if (copyrightMarkAt(text, i, MarkTag::spdx) != 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Past the markers at `at`, with the blanks and colons between and behind
// them: "Copyright (c) ", "SPDX-FileCopyrightText: ©".
std::size_t pastMarks(std::string_view text, std::size_t at) {
  std::size_t p = at;
  for (;;) {
    if (p >= text.size()) {
      return p;
    }
    if (const std::size_t n = copyrightMarkAt(text, p, MarkTag::spdx); n != 0) {
      p += n;
    } else if (p > at && parenAt(text, p)) {
      // "Copyright(C) 2005": behind a marker, "(c)" touching it is one too.
      p += 3;
    } else if (isAsciiSpaceButLf(text[p]) || text[p] == ':') {
      ++p;
    } else {
      return p;
    }
  }
}

// True when the word at the start of `text` is one of kWordingWords.
bool isWording(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isAsciiAlnum(text[n])) {
    ++n;
  }
  for (std::string_view w : kWordingWords) {
    if (n == w.size() && tagAt(text, 0, w) == n) {
      return true;
    }
  }
  return false;
}

// The column where `text`, a part of `line`, starts: tabs to multiples of
// eight, as a holder aligned under the one above is laid out.
std::size_t columnOf(std::string_view line, std::string_view text) {
  std::size_t col = 0;
  for (const char* c = line.data(); c < text.data(); ++c) {
    col = *c == '\t' ? (col / 8 + 1) * 8 : col + 1;
  }
  return col;
}

// True when `s` ends in a word that the next line's text goes on from:
// "and", "by" ("Copyright (C) 1996-2022 by" above the holders), "&", ",".
bool endsWithJoin(std::string_view s) {
  s = s.substr(0, s.find_last_not_of(" \t") + 1);
  if (s.ends_with(',') || s.ends_with('&')) {
    return true;
  }
  for (std::string_view w : {std::string_view("and"), std::string_view("by")}) {
    if (s.size() >= w.size() && tagAt(s, s.size() - w.size(), w) != 0 &&
        (s.size() == w.size() || !isAsciiAlnum(s[s.size() - w.size() - 1]))) {
      return true;
    }
  }
  return false;
}

bool startsWithJoin(std::string_view s) {
  return s.starts_with(',') || s.starts_with('&') ||
         (tagAt(s, 0, "and") != 0 && (s.size() == 3 || !isAsciiAlnum(s[3])));
}

// `text` without its first years run, the text on both sides of it joined;
// nothing when it holds no run.
std::optional<std::string> withoutYears(std::string_view text) {
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (text[i] != '1' && text[i] != '2') {
      continue;
    }
    const std::size_t run = yearsRunAt(text, i);
    if (run == 0) {
      continue;
    }
    // No comma or colon left that only parted the years from a name.
    std::string_view after = text.substr(i + run);
    while (!after.empty() && (isAsciiSpaceButLf(after.front()) ||
                              after.front() == ',' || after.front() == ':')) {
      after.remove_prefix(1);
    }
    std::string joined(trimEnd(text.substr(0, i)));
    if (!joined.empty() && !after.empty()) {
      joined.push_back(' ');
    }
    joined.append(after);
    return joined;
  }
  return std::nullopt;
}

// The holder of a notice whose text on its own line is `text`'s first
// `own` bytes, the rest the lines it goes on in: the years are the notice
// line's when it has any, so a line's holder begins the notice's.
std::string holderOfNotice(std::string_view text, std::size_t own) {
  if (std::optional<std::string> line = withoutYears(text.substr(0, own))) {
    return cleanHolder(line->append(text.substr(own)));
  }
  return cleanHolder(withoutYears(text).value_or(std::string(text)));
}

// One line of a comment as notices are read from it.
struct NoticeLine {
  std::string_view line;  // with its markers
  std::string_view text;  // spoken
};

NoticeLine noticeLine(std::string_view comment, std::size_t& p) {
  const std::size_t lf = comment.find('\n', p);
  const std::size_t next =
      lf == std::string_view::npos ? comment.size() : lf + 1;
  NoticeLine l;
  l.line = comment.substr(p, next - p);
  l.text = spoken(l.line);
  p = next;
  return l;
}

// Reads the notices of a comment line by line: a holder may go on in the
// lines below its notice.
class NoticeReader {
 public:
  explicit NoticeReader(std::string_view comment) : comment_(comment) {}

  Notices read() {
    std::vector<std::string> all;
    std::size_t p = 0;
    bool haveNext = false;
    NoticeLine next;
    while (haveNext || p < comment_.size()) {
      const NoticeLine line = haveNext ? next : noticeLine(comment_, p);
      haveNext = false;
      readLine(line, p, all, next, haveNext);
    }
    return Notices{unique(std::move(all)), nameless_};
  }

 private:
  // The notices of `line`; a notice that reaches the line's end takes the
  // lines that go on with its holder, and the first line that does not is
  // handed back in `next`.
  void readLine(const NoticeLine& line, std::size_t& p,
                std::vector<std::string>& all, NoticeLine& next,
                bool& haveNext) {
    const std::string_view t = line.text;
    std::size_t bar = 0;  // the next "|" at or behind where we are, cached
    for (std::size_t at = nextMark(t, 0); at != std::string_view::npos;) {
      const std::size_t from = pastMarks(t, at);
      std::string_view ahead = t.substr(from);
      NoticeLine below;
      bool haveBelow = false;
      if (ahead.empty() && p < comment_.size()) {
        // "... the above copyright\n * notice, this list": the word that
        // tells is on the next line.
        below = noticeLine(comment_, p);
        haveBelow = true;
        ahead = below.text;
      }
      const bool wording = isWording(ahead);
      const std::size_t mark = nextMark(t, from);
      if (bar != std::string_view::npos && bar < from) {
        bar = t.find('|', from);
      }
      const std::size_t end = std::min({mark, bar, t.size()});
      if (!wording) {
        std::string text(t.substr(from, end - from));
        const std::size_t own = text.size();
        if (end == t.size()) {
          takeGoingOn(line, text, p, below, haveBelow);
        }
        std::string holder = holderOfNotice(text, own);
        if (holder.empty()) {
          nameless_ = true;
        } else {
          all.push_back(std::move(holder));
        }
      }
      if (haveBelow) {
        next = below;
        haveNext = true;
        return;
      }
      at = end == mark ? mark : nextMark(t, end);
    }
  }

  // Adds to `text` the lines that go on with a holder that reached the end
  // of `line`: lines with text, no marker and no SPDX tag, indented deeper
  // than the notice's or joined to it ("and", "&", ","). `below`, when
  // read, is the line under `line`; the first line that does not go on is
  // left in it.
  void takeGoingOn(const NoticeLine& line, std::string& text, std::size_t& p,
                   NoticeLine& below, bool& haveBelow) {
    const std::size_t column = columnOf(line.line, line.text);
    for (;;) {
      if (!haveBelow) {
        if (p >= comment_.size()) {
          return;
        }
        below = noticeLine(comment_, p);
        haveBelow = true;
      }
      const std::string_view t = below.text;
      const bool goesOn = !t.empty() && !spdxOf(below.line) &&
                          nextMark(t, 0) == std::string_view::npos &&
                          (columnOf(below.line, t) > column ||
                           startsWithJoin(t) || endsWithJoin(text));
      if (!goesOn) {
        return;
      }
      text.push_back(' ');
      text.append(t.substr(0, std::min(t.size(), t.find('|'))));
      haveBelow = false;
    }
  }

  // Each holder once, in the order they come, in one pass.
  static std::vector<std::string> unique(std::vector<std::string> all) {
    if (all.size() < 2) {
      return all;  // most comments name one holder or none
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(all.size());
    std::vector<bool> first(all.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      first[i] = seen.insert(all[i]).second;
      kept += first[i] ? 1 : 0;
    }
    std::vector<std::string> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (first[i]) {
        out.push_back(std::move(all[i]));
      }
    }
    return out;
  }

  std::string_view comment_;
  bool nameless_ = false;
};

}  // namespace

Notices noticesOf(std::string_view comment) {
  return NoticeReader(comment).read();
}

std::optional<std::string> holderOf(std::string_view line) {
  const std::string_view text = spoken(line);
  for (std::size_t at = nextMark(text, 0); at != std::string_view::npos;) {
    const std::size_t from = pastMarks(text, at);
    const std::size_t mark = nextMark(text, from);
    if (!isWording(text.substr(from))) {
      const std::size_t end =
          std::min({mark, text.find('|', from), text.size()});
      const std::string_view own = text.substr(from, end - from);
      std::string holder = holderOfNotice(own, own.size());
      if (holder.empty()) {
        return std::nullopt;
      }
      return holder;
    }
    at = mark;
  }
  return std::nullopt;
}

std::optional<std::string_view> spdxOf(std::string_view line) {
  // The tag ends in a colon: only the few colons of a line are looked at.
  constexpr std::size_t kTag = kLicenseTag.size() - 1;  // without the colon
  for (std::size_t colon = line.find(':', kTag);
       colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    const std::size_t at = colon - kTag;
    if ((at > 0 && isAsciiAlnum(line[at - 1])) ||
        tagAt(line, at, kLicenseTag) == 0) {
      continue;
    }
    std::string_view id = spoken(line.substr(colon + 1));
    if (id.empty()) {
      return std::nullopt;
    }
    return id;
  }
  return std::nullopt;
}

}  // namespace quillmark::process
