/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/copyright.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmark::process {
namespace {

constexpr std::string_view kWord = "copyright";
constexpr std::string_view kSign = "\xC2\xA9";  // ©

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool wordAt(std::string_view line, std::size_t at) {
  if (line.size() - at < kWord.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    if (lower(line[at + i]) != kWord[i]) {
      return false;
    }
  }
  // "Copyrighted" and "noncopyright" are words of their own.
  const bool before = at > 0 && isAsciiAlnum(line[at - 1]);
  const std::size_t after = at + kWord.size();
  return !before && !(after < line.size() && isAsciiAlnum(line[after]));
}

bool parenAt(std::string_view line, std::size_t at) {
  return line.size() - at >= 3 && line[at] == '(' &&
         (line[at + 1] == 'c' || line[at + 1] == 'C') && line[at + 2] == ')';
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
      if (at(k) < '0' || at(k) > '9') {
        return false;
      }
    }
    return !(i > 0 && isAsciiAlnum(text_[i - 1])) && endsWordAt(i + 4);
  }

  // "present" (any case) as a word of its own at `i`: a range open to now.
  bool isPresent(std::size_t i) {
    for (std::size_t k = 0; k < kPresent.size(); ++k) {
      if (lower(at(i + k)) != kPresent[k]) {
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

std::optional<std::size_t> copyrightMarker(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == 'c' || c == 'C') && wordAt(line, i)) {
      return i;
    }
    if (c == '(' && parenAt(line, i)) {
      return i;
    }
    if (c == kSign[0] && line.substr(i).starts_with(kSign)) {
      return i;
    }
  }
  return std::nullopt;
}

std::size_t markerLength(std::string_view line, std::size_t at) {
  if (parenAt(line, at)) {
    return 3;
  }
  if (line.substr(at).starts_with(kSign)) {
    return kSign.size();
  }
  return wordAt(line, at) ? kWord.size() : 0;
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
  for (std::size_t i = *marker + markerLength(line, *marker);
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
    } else if (lower(run[i]) == kPresent[0] && reader.isPresent(i) &&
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

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The bytes of `text` from `at` on that match the lower-case `word` in any
// ASCII case: 0 when they do not.
std::size_t tagAt(std::string_view text, std::size_t at,
                  std::string_view word) {
  if (text.size() - at < word.size()) {
    return 0;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) {
      return 0;
    }
  }
  return word.size();
}

// A comment line without the comment's markers and decoration on either
// side: what a line says, in any style.
std::string_view spoken(std::string_view line) {
  std::size_t b = 0;
  while (b < line.size() &&
         (isBlank(line[b]) || line[b] == '/' || line[b] == '*' ||
          line[b] == '#' || line[b] == ';' || line[b] == '%' ||
          line[b] == '!' || line[b] == '<' ||
          (line[b] == '-' && ((b > 0 && line[b - 1] == '-') ||
                              (b + 1 < line.size() &&
                               (line[b + 1] == '-' || line[b + 1] == '!')))))) {
    ++b;
  }
  std::size_t e = line.size();
  for (;;) {
    if (e > b && (isBlank(line[e - 1]) || line[e - 1] == '\n')) {
      --e;
    } else if (e >= b + 2 && line.substr(e - 2, 2) == "*/") {
      e -= 2;
    } else if (e >= b + 3 && line.substr(e - 3, 3) == "-->") {
      e -= 3;
    } else {
      break;
    }
  }
  return line.substr(b, e - b);
}

constexpr std::string_view kFileCopyrightTag = "spdx-filecopyrighttext:";
constexpr std::string_view kLicenseTag = "spdx-license-identifier:";

// The bytes of the copyright markers, spaces and colons at `at`, or 0 when
// no marker stands there.
std::size_t markersAt(std::string_view text, std::size_t at) {
  std::size_t p = at;
  bool any = false;
  for (;;) {
    std::size_t n = tagAt(text, p, kFileCopyrightTag);
    if (n == 0 && p < text.size() &&
        (text[p] == 'c' || text[p] == 'C' || text[p] == '(' ||
         text[p] == kSign[0])) {
      n = markerLength(text, p);
    }
    if (n != 0) {
      p += n;
      any = true;
    } else if (any && p < text.size() && (isBlank(text[p]) || text[p] == ':')) {
      ++p;
    } else {
      break;
    }
  }
  return any ? p - at : 0;
}

bool isFinalPunctuation(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':';
}

// Without trailing blanks and final punctuation.
std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (isBlank(s.back()) || s.back() == '\n' ||
                        isFinalPunctuation(s.back()))) {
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
    if (isBlank(c) || c == '\n') {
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
  out.resize(s.size());
  return out;
}

std::optional<std::string> holderOf(std::string_view line) {
  const std::string_view text = spoken(line);
  const std::size_t markers = markersAt(text, 0);
  if (markers == 0) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(markers);
  // "(c) 2019 Acme | MIT License": the fields behind a bar are the
  // banner's, not the holder's.
  if (const std::size_t bar = rest.find('|'); bar != std::string_view::npos) {
    rest = rest.substr(0, bar);
  }
  std::string joined;
  std::size_t run = 0;
  for (std::size_t i = 0; i + 4 <= rest.size(); ++i) {
    if ((run = yearsRunAt(rest, i)) != 0) {
      // The text on both sides, and no comma or colon left that only
      // parted the years from a name.
      std::string_view after = rest.substr(i + run);
      while (!after.empty() && (isBlank(after.front()) ||
                                after.front() == ',' || after.front() == ':')) {
        after.remove_prefix(1);
      }
      joined.append(trimEnd(rest.substr(0, i)));
      if (!joined.empty() && !after.empty()) {
        joined.push_back(' ');
      }
      joined.append(after);
      break;
    }
  }
  std::string holder = cleanHolder(run != 0 ? std::string_view(joined) : rest);
  if (holder.empty()) {
    return std::nullopt;
  }
  return holder;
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
