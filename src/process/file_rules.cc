/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/file_rules.h"

#include <algorithm>

#include "process/ascii.h"
#include "process/copyright.h"
#include "process/header_file.h"
#include "process/process_ignore.h"
#include "process/text_search.h"

namespace quillmark::process {

// The header wins over a licence: it is searched for in the whole content, the licence only behind
// the first `firstLength` bytes. `firstLength` must not exceed the content's size, since `substr`
// throws past the end.
Holds whatItHolds(std::string_view content, std::string_view header,
                  std::size_t firstLength) {
  if (containsText(content, header)) {
    return Holds::header;
  }
  return containsLicenseHeader(content.substr(firstLength))
             ? Holds::otherLicence
             : Holds::none;
}

// Keeps the order of the overload above, so a scan that met both the header and a licence counts
// as holding the header.
Holds whatItHolds(const StreamScan& scan) {
  if (scan.holdsHeader()) {
    return Holds::header;
  }
  return scan.namesLicense() ? Holds::otherLicence : Holds::none;
}

// Replace decides only for another licence and Add only for none: with Add alone, a file under
// another licence ends as SkippedReplace.
Action whatToDo(Holds holds, const Options& options) {
  switch (holds) {
    case Holds::header:
      return Action::LicenseOk;
    case Holds::otherLicence:
      return options.Replace ? Action::LicenseReplaced : Action::SkippedReplace;
    case Holds::none:
      break;
  }
  return options.Add ? Action::LicenseAdded : Action::SkippedAdd;
}

// The pieces of `#!/bin/sh` without a line end, with length 9 and needsLineEnd set, are those 9
// bytes, "\n", the header, "\n\n" and an empty body. Being views, they hold only while `content`
// and `header` live.
Layout layout(std::string_view content, Holds holds, std::string_view header,
              const First& first) {
  const std::string_view rest = content.substr(first.length);
  return Layout{content.substr(0, first.length), first.needsLineEnd ? "\n" : "",
                header,
                holds == Holds::otherLicence ? removeHeader(rest)
                                             : stripLeadingNewlines(rest)};
}

Layout layoutWithoutBody(std::string_view header) {
  return Layout{{}, {}, header, {}};
}

std::optional<std::size_t> bodyStart(std::string_view prefix, Holds holds) {
  return bodyOffset(prefix, holds == Holds::otherLicence);
}

std::string Layout::str() const {
  std::string out;
  for (std::string_view piece : pieces()) {
    out.append(piece);
  }
  return out;
}

Result<StyleRules> makeStyleRules(std::string_view headerFile,
                                  const std::string& headerPath,
                                  const Options& options, const ioHandle& io) {
  Result<StyleTable> table = StyleTable::withOverrides(options.StyleOverrides);
  if (!table) {
    return table.error();
  }
  const HeaderText text = headerText(headerFile);
  if (auto err = blankHeaderError(headerPath, text.text)) {
    return std::move(*err);
  }
  // Refused before any file is looked at: such a text would break the
  // files it went into.
  if (auto err = headerTextError(headerPath, headerFile)) {
    return std::move(*err);
  }
  YearRules years;
  years.exact = options.ExactYear;
  years.year = options.Year;
  // The header's lines, without comment markers, say whose it is.
  LicenceOwner owner = ownerOf(text.text);
  Ours ours;
  ours.holders = std::move(owner.holders);
  for (const std::string& name : options.Holders) {
    if (std::string holder = cleanHolder(name); !holder.empty()) {
      ours.holders.push_back(std::move(holder));
    }
  }
  ours.spdx = options.Spdx.empty() ? std::move(owner.spdx) : options.Spdx;
  for (std::size_t i = 0; i < options.OldHeaders.size(); ++i) {
    const std::string& path = options.OldHeaders[i];
    Buffer file;
    std::string_view bytes;
    if (i < options.OldHeaderBytes.size() && options.OldHeaderBytes[i]) {
      bytes = *options.OldHeaderBytes[i];  // read already by the caller
    } else if (auto err = readHeaderFile(io, path, file)) {
      return std::move(*err);
    } else {
      bytes = file.view();
    }
    const HeaderText old = headerText(bytes);
    if (auto err = blankHeaderError(path, old.text)) {
      return std::move(*err);
    }
    ours.old.push_back(
        OldHeader{HeaderForms(old, years), ownerOf(old.text).holders});
  }
  return StyleRules{std::move(table.value()), HeaderForms(text, years),
                    std::move(ours)};
}

Result<StyleRules> makeStyleRules(std::string_view headerFile,
                                  const std::string& headerPath,
                                  const Options& options) {
  const ioHandler io;
  return makeStyleRules(headerFile, headerPath, options, io);
}

bool selects(const StyleRules& rules, const Options& options,
             std::string_view path) {
  if (!shouldIgnoreExtension(path, options.Extensions)) {
    return true;
  }
  // Only the last component is compared, so `src/Makefile` is tried as `Makefile`, and a wanted
  // name containing a slash matches nothing.
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string& wanted : options.FileNames) {
    if (sameIgnoringAsciiCase(name, wanted)) {
      return true;
    }
  }
  return options.AllTypes && rules.table.styleFor(path).has_value();
}

Styled judge(std::string_view path, std::string_view content,
             const StyleRules& rules) {
  return judge(rules.table.styleFor(path), content, rules);
}

namespace {

// The comment that opens behind `from`, as firstComment finds it, when it
// does not end within `content`: a block or markup comment without its
// close, or a run of line comments that reaches the end, which the bytes
// behind may go on. Nothing when no comment opens there or it ends inside.
std::optional<Extent> cutComment(std::string_view content, std::size_t from,
                                 Families accepted) {
  std::size_t p = std::min(from, content.size());
  while (p < content.size() && isAsciiSpace(content[p])) {
    ++p;
  }
  if (p == content.size()) {
    return std::nullopt;
  }
  const std::string_view rest = content.substr(p);
  const std::size_t lf =
      p == 0 ? std::string_view::npos : content.rfind('\n', p - 1);
  const std::size_t begin =
      std::max(from, lf == std::string_view::npos ? 0 : lf + 1);
  const bool enclosed =
      std::any_of(kFamilies.begin(), kFamilies.end(), [&](const FamilyForm& f) {
        return (accepted & bit(f.family)) != 0 && !f.open.empty() &&
               rest.starts_with(f.open);
      });
  const std::optional<Extent> comment = firstComment(content, from, accepted);
  if (enclosed) {
    return comment ? std::nullopt
                   : std::optional(Extent{begin, content.size()});
  }
  if (comment && comment->end == content.size()) {
    return comment;
  }
  return std::nullopt;
}

// A first comment not seen whole cannot be told to be ours: what lies
// beyond the bytes judged may name another holder, or say that it is a
// licence at all. It is judged someone else's, never replaced and never
// given the header above it; its holders are read from its whole lines, so
// that none is named by half its name. A header of ours found in the bytes
// judged still counts.
void settleCutComment(std::string_view content, Styled& styled) {
  Judgement& j = styled.judged;
  if (j.verdict != Verdict::hasHeader && j.verdict != Verdict::otherLicence &&
      j.verdict != Verdict::noHeader) {
    return;
  }
  // A header found by its text carries no owner; one held by carrying our
  // identifier does, and may yet name another holder further on.
  if (j.verdict == Verdict::hasHeader && !j.owner) {
    return;
  }
  const std::optional<Extent> cut =
      cutComment(content, j.at, styled.style->accepted);
  if (!cut) {
    return;
  }
  styled.cut = true;
  const std::string_view text =
      content.substr(cut->begin, cut->end - cut->begin);
  const std::size_t lastLf = text.rfind('\n');
  j.verdict = Verdict::otherLicence;
  j.other = *cut;
  j.ours = false;
  j.owner = ownerOf(
      text.substr(0, lastLf == std::string_view::npos ? 0 : lastLf + 1));
}

// The header looked for in the whole of `content` behind what stays first,
// for a file judged from its first kJudgedHead bytes that did not show it
// there.
void seekHeaderBeyond(std::string_view content, bool partial,
                      const StyleRules& rules, Styled& styled) {
  Judgement& j = styled.judged;
  if (j.verdict != Verdict::otherLicence && j.verdict != Verdict::noHeader) {
    return;
  }
  j.unsettled = false;
  // The first kJudgedHead bytes were searched already: only a match that
  // runs on past them is left, and none is as long as the margin. It is
  // looked for from a line's start, where a match or a years run may begin
  // as it would in the whole file.
  std::size_t from = j.at;
  const std::size_t margin =
      2 * rules.forms.longestMatch() + kMaxYearsRuns * kLongestYearsRun;
  if (kJudgedHead > margin && kJudgedHead - margin > from) {
    const std::size_t lf = content.rfind('\n', kJudgedHead - margin);
    if (lf != std::string_view::npos && lf + 1 > from) {
      from = lf + 1;
    }
  }
  const std::optional<HeaderMatch> match = rules.forms.find(
      content, from, styled.style->accepted,
      ScanWindow{false, partial, rules.forms.longestMatch()}, &j.unsettled);
  if (!match) {
    return;
  }
  j.verdict = Verdict::hasHeader;
  j.years = match->years;
  j.yearsCount = match->yearsCount;
  j.yearsBehind = rules.forms.yearsBehind(content, *match);
  j.ours = false;
  j.owner.reset();
}

}  // namespace

Styled judge(const std::optional<FileStyle>& style, std::string_view content,
             const StyleRules& rules, bool partial) {
  // Made in place: a judgement is large, and this runs for every file.
  if (!style) {
    return Styled{};
  }
  const bool longer = content.size() > kJudgedHead;
  const std::string_view head = content.substr(0, kJudgedHead);
  Styled styled{style, judgeContent(head, *style, rules.forms, rules.ours,
                                    partial || longer)};
  if (partial || longer) {
    settleCutComment(head, styled);
  }
  if (longer) {
    seekHeaderBeyond(content, partial, rules, styled);
  }
  return styled;
}

Action whatToDo(const Styled& styled, const StyleRules& rules,
                const Options& options) {
  if (!styled.style) {
    return Action::NoCommentStyle;
  }
  const Judgement& j = styled.judged;
  switch (j.verdict) {
    case Verdict::binary:
      return Action::NoCommentStyle;
    case Verdict::generated:
      return Action::Generated;
    case Verdict::phpNotOpened:
      return Action::PhpNotOpened;
    case Verdict::commentOnFirstLine:
      return Action::CommentOnFirstLine;
    case Verdict::hasHeader:
      return options.CheckYear && j.yearsBehind ? Action::YearOutOfDate
                                                : Action::LicenseOk;
    case Verdict::otherLicence:
    case Verdict::noHeader:
      break;
  }
  if (!rules.forms.insertion(styled.style->family, j.lineEnd,
                             styled.style->nesting)) {
    return Action::HeaderNotHoldable;
  }
  if (j.verdict == Verdict::otherLicence && !j.ours) {
    // Someone else's licence: changing it would relicense their code, and a
    // second statement above it would give the file two.
    return Action::ForeignLicense;
  }
  return whatToDo(
      j.verdict == Verdict::otherLicence ? Holds::otherLicence : Holds::none,
      options);
}

// `styled.style` must be set, as it is dereferenced unchecked; whatToDo answers NoCommentStyle for
// a file without one.
Result<PlacedHeader> placeStyled(std::string_view content, const Styled& styled,
                                 const StyleRules& rules, bool replace) {
  return placeHeader(content, styled.judged, styled.style->family, rules.forms,
                     replace);
}

}  // namespace quillmark::process
