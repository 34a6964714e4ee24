/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/style_recognition.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "process/ascii.h"
#include "process/copyright.h"
#include "process/file_head.h"
#include "process/text_search.h"

namespace quillmark::process {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t lineEndFrom(std::string_view content, std::size_t pos) {
  const std::size_t lf = content.find('\n', pos);
  return lf == npos ? content.size() : lf + 1;
}

std::size_t lineStartOf(std::string_view content, std::size_t pos) {
  const std::size_t lf = pos == 0 ? npos : content.rfind('\n', pos - 1);
  return lf == npos ? 0 : lf + 1;
}

std::size_t skipWhiteSpace(std::string_view s, std::size_t p) {
  while (p < s.size() && isAsciiSpace(s[p])) {
    ++p;
  }
  return p;
}

// Where `close` first stands in `content` from `from` on, looked for by its
// last byte: the lines of a block comment start with the first byte of its
// close ("*"), and few hold its last.
std::size_t findClose(std::string_view content, std::size_t from,
                      std::string_view close) {
  for (std::size_t end = from + close.size() - 1; end < content.size(); ++end) {
    const void* hit =
        std::memchr(content.data() + end, close.back(), content.size() - end);
    if (hit == nullptr) {
      return npos;
    }
    end = static_cast<std::size_t>(static_cast<const char*>(hit) -
                                   content.data());
    const std::size_t at = end + 1 - close.size();
    if (content.substr(at, close.size()) == close) {
      return at;
    }
  }
  return npos;
}

std::optional<Extent> enclosed(std::string_view content, std::size_t p,
                               std::string_view open, std::string_view close) {
  const std::size_t c = findClose(content, p + open.size(), close);
  if (c == npos) {
    return std::nullopt;
  }
  return Extent{lineStartOf(content, p), afterClose(content, c + close.size())};
}

// Where a case-insensitive match of a lower-case `phrase` at `p` ends, or
// npos; a space of the phrase stands for any run of white space and comment
// markers, so that a phrase broken over two comment lines is still found.
std::size_t phraseEnd(std::string_view text, std::size_t p,
                      std::string_view phrase) {
  for (char want : phrase) {
    if (want == ' ') {
      if (p >= text.size() || !isPhraseGap(text[p])) {
        return npos;
      }
      while (p < text.size() && isPhraseGap(text[p])) {
        ++p;
      }
    } else if (p < text.size() && lowerAscii(text[p]) == want) {
      ++p;
    } else {
      return npos;
    }
  }
  return p;
}

// The phrase at `p` as words of their own: "this free software" does not
// hold "is free software", nor "licensed tokens" "licensed to".
bool wordsAt(std::string_view text, std::size_t p, std::string_view phrase) {
  if (p > 0 && isAsciiLetter(text[p - 1])) {
    return false;
  }
  const std::size_t end = phraseEnd(text, p, phrase);
  return end != npos && (end == text.size() || !isAsciiLetter(text[end]));
}

// Wording that grants or reserves rights, lower case.
constexpr std::string_view kGrantWords[] = {
    "spdx-license-identifier",
    "licensed under",
    "licensed to",
    "permission is hereby granted",
    "is free software",
    "all rights reserved",
    "redistribution and use",
    "released under the",
    "under the terms of the",
    "subject to the terms",
    "this source code form is subject",
    "source code is governed by",
    "licensing governed by",
    "licenced under",
    "terms of the gnu",
    "general public license",
    "general public licence",
    // "GNU Public License", either spelling: written as the two words alone,
    // since Debian's packaging checks flag the misnomer in a binary.
    "gnu public",
    "into the public domain",
    "in the public domain",
    "to the public domain",
    "for licensing details",
    "for licencing details",
    "see copyright notice",
    "for the license information",
    "for the licence information",
    "distributed under",
    "the gnu gpl",
    "is gpl",
    "license: gpl",
    "licence: gpl",
    "bsd licensed",
    "mit licensed",
    "gpl licensed",
    "spdx license identifier",
    "spdx license_identifier",
    "distributed as is",
};

// The rows of kGrantWords by their first letter, so that a word of a comment
// is compared with the few rows it can start, not with all of them.
struct GrantIndex {
  static constexpr std::size_t kMaxRows = 12;
  std::array<std::array<std::uint8_t, kMaxRows>, 26> rows{};
  std::array<std::uint8_t, 26> count{};
};
constexpr GrantIndex kGrantIndex = [] {
  GrantIndex index;
  for (std::size_t i = 0; i < std::size(kGrantWords); ++i) {
    const char first = kGrantWords[i].front();
    if (first < 'a' || first > 'z') {
      throw "a row of the wording table starts with a lower-case letter";
    }
    const auto letter = static_cast<std::size_t>(first - 'a');
    if (index.count[letter] == GrantIndex::kMaxRows) {
      throw "too many rows of the wording table start with one letter";
    }
    index.rows[letter][index.count[letter]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}();

// A copyright mark at `p` with a year or a name behind it: past further
// marks, spaces and a colon, a digit, a capital or a non-ASCII letter.
// `end` is set to where the marks and what parts them end, and any mark in
// front of it leads there alike, so the caller goes on from there.
bool noticeAt(std::string_view text, std::size_t p, std::size_t& end) {
  std::size_t len = copyrightMarkAt(text, p);
  end = p + 1;
  if (len == 0) {
    return false;
  }
  p += len;
  while (p < text.size()) {
    if (text[p] == ' ' || text[p] == '\t' || text[p] == ':' || text[p] == ',') {
      ++p;
    } else if ((len = copyrightMarkAt(text, p)) != 0) {
      p += len;
    } else if (phraseEnd(text, p, "(c)") != npos) {
      // "Copyright(C) 2005": behind a mark, "(c)" touching it is one too.
      p += 3;
    } else {
      break;
    }
  }
  end = p;
  if (p == text.size()) {
    return false;
  }
  const auto c = static_cast<unsigned char>(text[p]);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// A pointer to a licence kept elsewhere names the licence with one of
// these ("See lib/crc32.c for license", "Copyright notice in file main.c").
constexpr std::string_view kLicenceNouns[] = {
    "license",   "licence",   "licenses", "licences",
    "licensing", "licencing", "copyright"};
// What points elsewhere: "see X for the license", "for license, refer to X".
constexpr std::string_view kPointing[] = {"see", "refer", "consult"};
// Where a licence is said to be kept: "license terms in the file COPYING".
constexpr std::string_view kKeptIn[] = {
    "in file",  "in the file",  "in files",     "in the files", "found in",
    "given in", "contained in", "described in", "included in",  "stated in"};
// The words of a sentence a pointer is looked for in, either side.
constexpr std::size_t kPointerWords = 8;

bool oneOfAt(std::string_view text, std::size_t p,
             std::span<const std::string_view> phrases) {
  for (std::string_view phrase : phrases) {
    if (lowerAscii(text[p]) == phrase.front() && wordsAt(text, p, phrase)) {
      return true;
    }
  }
  return false;
}

// A comment's decoration standing as a word of its own (" * ", "//"): the
// bytes of the families' markers.
bool isDecoration(char c) { return isMarkerByte(c); }

// The words of one sentence of a comment, from a word's start on: white
// space parts them, a comment's decoration is none, and a word that ends
// in a full stop (not a file name's dot) ends the sentence.
class Words {
 public:
  Words(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::string_view text() const { return text_; }
  std::size_t at() const { return at_; }

  // On to the next word; false at the sentence's or the text's end.
  bool next() {
    std::size_t p = at_;
    while (p < text_.size() && !isAsciiSpace(text_[p])) {
      ++p;
    }
    const char last = p > at_ ? text_[p - 1] : ' ';
    if (last == '.' || last == '!' || last == '?' || last == ';') {
      return false;
    }
    for (;;) {
      while (p < text_.size() && isAsciiSpace(text_[p])) {
        ++p;
      }
      std::size_t q = p;
      while (q < text_.size() && isDecoration(text_[q])) {
        ++q;
      }
      if (q == p || (q < text_.size() && !isAsciiSpace(text_[q]))) {
        break;
      }
      p = q;  // decoration alone
    }
    at_ = p;
    return p < text_.size();
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// True when one of the next `n` words of the sentence from `words` on is
// one of `phrases`.
bool withinWords(Words words, std::size_t n,
                 std::span<const std::string_view> phrases) {
  for (std::size_t i = 0; i < n && words.next(); ++i) {
    if (oneOfAt(words.text(), words.at(), phrases)) {
      return true;
    }
  }
  return false;
}

// A sentence at the word `p` that points to a licence kept elsewhere
// rather than stating one: "See linux/lib/crc32.c for license", "For the
// license, refer to format.h", "Copyright notice & release notes in file
// main.c", "License: see COPYING". A licence noun alone ("check the
// license of the input") or a pointer alone ("see the notes") is none.
bool pointerAt(std::string_view text, std::size_t p) {
  static constexpr std::string_view kFor[] = {"for"};
  const Words here(text, p);
  if (oneOfAt(text, p, kPointing)) {
    // "see X for [the] license": "for", then a noun within three words.
    Words w = here;
    for (std::size_t i = 0; i < kPointerWords && w.next(); ++i) {
      if (oneOfAt(text, w.at(), kFor) && withinWords(w, 3, kLicenceNouns)) {
        return true;
      }
    }
    return false;
  }
  if (oneOfAt(text, p, kFor)) {
    // "for [the] license [information], see X".
    Words w = here;
    for (std::size_t i = 0; i < 3 && w.next(); ++i) {
      if (oneOfAt(text, w.at(), kLicenceNouns) &&
          withinWords(w, 4, kPointing)) {
        return true;
      }
    }
    return false;
  }
  if (!oneOfAt(text, p, kLicenceNouns)) {
    return false;
  }
  // "License: see X", or the noun and where it is kept in one sentence.
  std::size_t end = p;
  while (end < text.size() && isAsciiLetter(text[end])) {
    ++end;
  }
  if (end < text.size() && text[end] == ':' &&
      withinWords(here, 1, kPointing)) {
    return true;
  }
  return withinWords(here, kPointerWords, kKeptIn);
}

}  // namespace

// Past the comment's close, and past its line end when only white space
// follows it on its line.
std::size_t afterClose(std::string_view content, std::size_t end) {
  std::size_t p = end;
  while (p < content.size() && isAsciiSpaceButLf(content[p])) {
    ++p;
  }
  if (p == content.size()) {
    return p;
  }
  return content[p] == '\n' ? p + 1 : end;
}

LineEnd lineEndOf(std::string_view content) {
  const std::size_t lf = content.find('\n');
  return lf != npos && lf > 0 && content[lf - 1] == '\r' ? LineEnd::crlf
                                                         : LineEnd::lf;
}

bool looksBinary(std::string_view content) {
  const std::size_t n = std::min(content.size(), kBinaryProbe);
  return n != 0 && std::memchr(content.data(), '\0', n) != nullptr;
}

std::optional<Extent> firstComment(std::string_view content, std::size_t from,
                                   Families accepted) {
  const std::size_t p = skipWhiteSpace(content, std::min(from, content.size()));
  if (p == content.size()) {
    return std::nullopt;
  }
  const std::string_view rest = content.substr(p);
  for (const FamilyForm& f : kFamilies) {
    if ((accepted & bit(f.family)) != 0 && !f.open.empty() &&
        rest.starts_with(f.open)) {
      return enclosed(content, p, f.open, closeMarker(f));
    }
  }
  for (const FamilyForm& f : kFamilies) {
    const std::string_view marker = f.marker;
    if ((accepted & bit(f.family)) == 0 || marker.empty() ||
        !rest.starts_with(marker)) {
      continue;
    }
    std::size_t end = lineEndFrom(content, p);
    while (end < content.size()) {
      std::size_t q = end;
      while (q < content.size() && isAsciiLineSpace(content[q])) {
        ++q;
      }
      if (!content.substr(q).starts_with(marker)) {
        break;
      }
      end = lineEndFrom(content, q);
    }
    return Extent{std::max(from, lineStartOf(content, p)), end};
  }
  return std::nullopt;
}

bool isLicenceText(std::string_view comment) {
  // Past a run of marks that is no notice, as "(c)(c)(c)..." is, its marks
  // are not tried again: each would end where the first did.
  std::size_t marksEnd = 0;
  for (std::size_t p = 0; p < comment.size(); ++p) {
    const char raw = comment[p];
    if (p >= marksEnd && (raw == '(' || raw == '\xC2') &&
        noticeAt(comment, p, marksEnd)) {
      return true;
    }
    // Every other rule starts a word: most bytes of a comment stand inside
    // one, and this runs over the head of every file.
    if (!isAsciiLetter(raw) || (p > 0 && isAsciiLetter(comment[p - 1]))) {
      continue;
    }
    const char c = lowerAscii(raw);
    if (c == 'c' && p >= marksEnd && noticeAt(comment, p, marksEnd)) {
      return true;
    }
    const auto letter = static_cast<std::size_t>(c - 'a');
    for (std::size_t i = 0; i < kGrantIndex.count[letter]; ++i) {
      if (wordsAt(comment, p, kGrantWords[kGrantIndex.rows[letter][i]])) {
        return true;
      }
    }
    if ((c == 's' || c == 'r' || c == 'c' || c == 'f' || c == 'l') &&
        (p == 0 || isAsciiSpace(comment[p - 1]) ||
         isDecoration(comment[p - 1])) &&
        pointerAt(comment, p)) {
      return true;
    }
  }
  return false;
}

LicenceOwner ownerOf(std::string_view comment) {
  LicenceOwner owner;
  for (std::size_t p = 0; p < comment.size() && owner.spdx.empty();) {
    const std::size_t next = lineEndFrom(comment, p);
    if (std::optional<std::string_view> id =
            spdxOf(comment.substr(p, next - p))) {
      owner.spdx = *id;
    }
    p = next;
  }
  Notices notices = noticesOf(comment);
  owner.holders = std::move(notices.holders);
  owner.nameless = notices.nameless;
  return owner;
}

namespace {

bool allAmong(const std::vector<std::string>& names,
              const std::vector<std::string>& ours,
              const std::vector<std::string>& also) {
  for (const std::string& h : names) {
    if (std::find(ours.begin(), ours.end(), h) == ours.end() &&
        std::find(also.begin(), also.end(), h) == also.end()) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool Ours::holdsAll(const LicenceOwner& owner) const {
  return !owner.nameless && !owner.holders.empty() &&
         allAmong(owner.holders, holders, {});
}

bool Ours::owns(const LicenceOwner& owner, std::string_view comment,
                Families accepted) const {
  if (owner.nameless) {
    return false;
  }
  if (holdsAll(owner)) {
    return true;
  }
  // An older header of ours, and every notice in the comment ours or that
  // header's: a fork's notice added beside our old text is not ours.
  return std::any_of(old.begin(), old.end(), [&](const OldHeader& o) {
    return allAmong(owner.holders, holders, o.holders) &&
           o.forms.foundIn(comment, 0, accepted);
  });
}

namespace {

// judgeContent's way on for a head whose first licence comment is not the
// header: whose that comment is, and whether a replace may take it. A
// generator's mark found on reading the whole head makes `j` the
// judgement of a generated file.
void judgeOtherLicence(std::string_view content, const FileStyle& style,
                       const Ours& ours, bool partial, const StaysFirst& first,
                       FileHead& head, Judgement& j) {
  j.verdict = Verdict::otherLicence;
  j.other = *head.licence;
  auto spanned = [&] {
    return content.substr(head.licences.begin,
                          head.licences.end - head.licences.begin);
  };
  std::string_view text = spanned();
  LicenceOwner owner = ownerOf(text);
  auto oursBySpdx = [&] {
    return !owner.spdx.empty() && owner.spdx == ours.spdx &&
           ((owner.holders.empty() && !owner.nameless) || ours.holdsAll(owner));
  };
  if (oursBySpdx() || ours.owns(owner, text, style.accepted)) {
    // Ours by its first licence comment: whose it is and whether it may
    // be taken rest on every licence comment of the head, and a
    // generator's mark anywhere in it still leaves the file alone.
    head = readHead(content, first.length, style);
    j.unsettled = j.unsettled || (partial && head.cut);
    if (head.generated) {
      Judgement generated;
      generated.verdict = Verdict::generated;
      generated.at = first.length;
      generated.lineEnd = j.lineEnd;
      generated.unsettled = j.unsettled;
      j = std::move(generated);
      return;
    }
    text = spanned();
    owner = ownerOf(text);
  }
  if (oursBySpdx()) {
    // Our licence by its identifier, and no one else's name on it: the
    // file states what the header would, and never gets a second one.
    j.verdict = Verdict::hasHeader;
  } else {
    j.ours = ours.owns(owner, text, style.accepted);
  }
  if (!head.licenceFirst || head.severalLicences) {
    // Behind other comments, an include guard, or in a docstring, a
    // replace would put the header above what stands in front of it, or
    // take code away; beside another licence comment, it would change the
    // terms that one may lean on. Left as it is.
    j.ours = false;
  }
  if (j.ours && first.emacsComment) {
    // Replacing it would take the Emacs line off the top as well. Only a
    // comment a replace could take counts: any other is named as another
    // licence, whoever's it is.
    j.verdict = Verdict::commentOnFirstLine;
  }
  j.owner = std::move(owner);
}

}  // namespace

Judgement judgeContent(std::string_view content, const FileStyle& style,
                       const HeaderForms& forms, bool partial) {
  static const Ours nobody;
  return judgeContent(content, style, forms, nobody, partial);
}

Judgement judgeContent(std::string_view content, const FileStyle& style,
                       const HeaderForms& forms, const Ours& ours,
                       bool partial) {
  Judgement j;
  j.lineEnd = lineEndOf(content);
  if (looksBinary(content)) {
    j.verdict = Verdict::binary;
    return j;
  }
  const StaysFirst first = staysFirst(content, style.lead);
  j.at = first.length;
  // The head up to its first licence comment: all of it is read only where
  // that comment may be ours, so that most files, whose first licence is
  // someone else's, have it read once.
  FileHead head = first.headerFits
                      ? readHead(content, first.length, style, false)
                      : FileHead{};
  j.unsettled = partial && head.cut;
  if (!first.headerFits) {
    j.verdict = Verdict::phpNotOpened;
  } else if (first.commentOpens) {
    j.verdict = Verdict::commentOnFirstLine;
  } else if (head.generated) {
    j.verdict = Verdict::generated;
  } else if (const std::optional<HeaderMatch> match =
                 forms.find(content, first.length, style.accepted,
                            ScanWindow{false, partial, forms.longestMatch()},
                            &j.unsettled)) {
    j.verdict = Verdict::hasHeader;
    j.years = match->years;
    j.yearsCount = match->yearsCount;
    j.yearsBehind = forms.yearsBehind(content, *match);
  } else if (head.licence) {
    judgeOtherLicence(content, style, ours, partial, first, head, j);
  } else {
    j.verdict =
        first.emacsComment ? Verdict::commentOnFirstLine : Verdict::noHeader;
  }
  return j;
}

std::string withYearsUpdated(std::string_view content, const Judgement& judged,
                             int year) {
  std::string out;
  out.reserve(content.size() + 5 * judged.yearsCount);
  std::size_t at = 0;
  for (std::size_t i = 0; i < judged.yearsCount; ++i) {
    const YearsRun& run = judged.years[i];
    out.append(content.substr(at, run.begin - at));
    out.append(yearsFor(content.substr(run.begin, run.end - run.begin), year));
    at = run.end;
  }
  out.append(content.substr(at));
  return out;
}

namespace {

// The years a header that replaces `comment` carries: those of its first
// copyright line that has any, brought to `year`; nothing when it has none.
std::optional<std::string> yearsReplacing(std::string_view comment, int year) {
  std::optional<std::string> years;
  forEachLine(comment, [&](std::string_view line) {
    if (!years) {
      if (const std::optional<YearsRun> run = yearsOf(line)) {
        years = yearsFor(line.substr(run->begin, run->end - run->begin), year);
      }
    }
  });
  return years;
}

// The year a header written without a run's year carries: the latest of its
// first copyright line's years, 0 when it has none.
int headerYear(std::string_view header) {
  int year = 0;
  forEachLine(header, [&](std::string_view line) {
    if (year == 0) {
      if (const std::optional<YearsRun> run = yearsOf(line)) {
        year = latestYear(line.substr(run->begin, run->end - run->begin));
      }
    }
  });
  return year;
}

}  // namespace

Result<PlacedHeader> placeHeader(std::string_view content,
                                 const Judgement& judged, Family family,
                                 const HeaderForms& forms, bool replace) {
  const Result<std::string>& header = forms.insertion(family, judged.lineEnd);
  if (!header) {
    return header.error();
  }
  std::shared_ptr<const std::string> made;
  if (replace && judged.verdict == Verdict::otherLicence) {
    // The year of first publication is the replaced header's, brought to
    // the run's year or else to the header file's.
    const int year = forms.years().year != 0 ? forms.years().year
                                             : headerYear(header.value());
    const std::string_view other = content.substr(
        judged.other.begin, judged.other.end - judged.other.begin);
    std::optional<std::string> years;
    if (year != 0 && year != kPresentYear) {
      years = yearsReplacing(other, year);
      if (!years && forms.years().year != 0) {
        years = std::to_string(year);
      }
    }
    if (years) {
      Result<std::string> own =
          forms.insertionWithYears(family, judged.lineEnd, *years);
      if (!own) {
        return own.error();
      }
      made = std::make_shared<const std::string>(std::move(own.value()));
    }
  }
  const std::string_view eol = judged.lineEnd == LineEnd::crlf ? "\r\n" : "\n";
  const std::string_view first = content.substr(0, judged.at);
  // A byte-order mark alone is not a line.
  const bool needsLineEnd =
      !first.empty() && !first.ends_with('\n') && first != "\xEF\xBB\xBF";
  std::size_t rest = judged.at;
  if (replace && judged.verdict == Verdict::otherLicence) {
    rest = judged.other.end;
  }
  while (rest < content.size()) {
    if (content[rest] == '\n') {
      ++rest;
    } else if (content.substr(rest).starts_with("\r\n")) {
      rest += 2;
    } else {
      break;
    }
  }
  return PlacedHeader{
      {first, needsLineEnd ? eol : std::string_view{},
       made ? std::string_view(*made) : header.value(), content.substr(rest)},
      std::move(made)};
}

std::string PlacedHeader::str() const {
  std::string out;
  for (std::string_view p : pieces) {
    out.append(p);
  }
  return out;
}

}  // namespace quillmark::process
