/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Judging one file's content against the header in the file's comment
// style: whether it holds the header in a style its type accepts, whether
// a comment of its head is another licence header and whose, and what is
// left alone. Runs on every selected file, so nothing here allocates for a
// file unless its head holds another licence header.

#include <quillmark/process/error.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/comment_style.h"
#include "process/copyright.h"
#include "process/stays_first.h"

namespace quillmark::process {

/// The bytes [begin, end) of a content.
struct Extent {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// How a run treats the years of the header's copyright lines.
struct YearRules {
  /// Look for the years as the header file writes them; else each years
  /// run of the header's copyright lines stands for any years run.
  bool exact = false;
  /// The run's current year: headers written carry it in place of the
  /// header's years, and a file whose years end before it is told so
  /// (Judgement::yearsBehind). 0: headers are written as the header file
  /// gives them, and any years pass.
  int year = 0;
};

/// The copyright lines whose years stand for any years: the first ones of
/// the header; the years of any further line are looked for as written.
inline constexpr std::size_t kMaxYearsRuns = 8;

/// Where a header stands in a content, and its years runs in it.
struct HeaderMatch {
  std::size_t begin = 0, end = 0;
  std::array<YearsRun, kMaxYearsRuns> years{};
  std::size_t yearsCount = 0;
};

/// A content that is a window of a longer file.
struct ScanWindow {
  bool before = false;  // the file goes on in front of the content's `from`
  bool after = false;   // the file goes on behind the content
  /// The bytes the next window shares with this one's end.
  std::size_t overlap = 0;
};

/// The header rendered once per run in every family: what is written into
/// a file, and what is looked for in one.
class HeaderForms {
 public:
  explicit HeaderForms(const HeaderText& header, const YearRules& years = {});

  /// The header in `family` with its blank line, in `end` line ends, or why
  /// the family cannot hold it (in a type whose comments nest as `nesting`
  /// says).
  const Result<std::string>& insertion(Family family, LineEnd end,
                                       Nesting nesting = Nesting::flat) const;

  /// insertion, with `years` in place of each years run of the header's
  /// copyright lines.
  Result<std::string> insertionWithYears(Family family, LineEnd end,
                                         std::string_view years) const;

  /// True when `content` from `from` on holds the header rendered in one of
  /// `accepted`, byte for byte once CR LF is read as LF, any years run of
  /// the content standing for each years run of the header's copyright
  /// lines (unless the rules are exact).
  bool foundIn(std::string_view content, std::size_t from,
               Families accepted) const {
    return find(content, from, accepted).has_value();
  }

  /// foundIn, with where the header stands (positions in `content`). In a
  /// `window`, a match that bytes beyond its edges could change is never
  /// taken; `lost` is set when one of them is such that no later window
  /// (overlapping by window.overlap) tries it again: only the whole file
  /// can tell. A long years run can make a header longer than the overlap.
  std::optional<HeaderMatch> find(std::string_view content, std::size_t from,
                                  Families accepted,
                                  const ScanWindow& window = {},
                                  bool* lost = nullptr) const;

  /// True when a years run of `match` in `content` ends before the run's
  /// current year (never without one).
  bool yearsBehind(std::string_view content, const HeaderMatch& match) const;

  const YearRules& years() const { return years_; }

  /// The most bytes a header found by foundIn spans in a content when its
  /// years runs are no longer than the header's (each LF of it may stand as
  /// CR LF): a content read through windows that overlap by this much has
  /// every such header whole in one window, and find tells of any other.
  std::size_t longestMatch() const;

 private:
  struct Needle {
    std::string text;             // the comment, LF, without its last line end
    std::size_t anchorAt;         // where `anchor_` stands in it
    std::vector<YearsRun> holes;  // the years runs of text, in order
  };
  class Matcher;

  HeaderText header_;
  YearRules years_;
  std::vector<Result<std::string>> insertions_;     // family * 2 + line end
  std::vector<Result<std::string>> nestingBlocks_;  // by line end
  std::array<std::optional<Needle>, kFamilyCount> needles_;
  // The longest part of a header text's line that holds no years run of a
  // copyright line: every rendering holds it, so one search for it serves
  // every family.
  std::string anchor_;
};

/// Past a comment's close at `end` of `content`, and past its line end
/// when only white space follows it on its line.
std::size_t afterClose(std::string_view content, std::size_t end);

/// The line end of `content`'s first line; LF for a content without one.
LineEnd lineEndOf(std::string_view content);

/// How far a content is read for a NUL byte, which marks it as binary.
inline constexpr std::size_t kBinaryProbe = 8192;

/// True when a NUL byte stands in the first kBinaryProbe bytes.
bool looksBinary(std::string_view content);

/// The first comment of `content` at or behind `from`, past blank lines, in
/// one of `accepted`: a block or markup comment, or the run of line comments
/// of a line family. Its extent starts at its line's start and ends past the
/// line end behind it when only white space follows it on its line. Nothing
/// when no comment (or an unclosed one) comes first.
std::optional<Extent> firstComment(std::string_view content, std::size_t from,
                                   Families accepted);

/// True when `comment` reads as a licence header: a copyright notice
/// ("Copyright", "(c)" or "©" with a year or a name behind it), an SPDX
/// licence identifier, or licence-grant wording. A comment that only uses
/// the word "license" is not one.
bool isLicenceText(std::string_view comment);

/// Whose a licence header is: the holders its copyright notices name, each
/// once in the order they come, whether a notice names none that can be
/// read, and its SPDX identifier (empty: none).
struct LicenceOwner {
  std::vector<std::string> holders;
  std::string spdx;
  bool nameless = false;
  bool operator==(const LicenceOwner&) const = default;
};

/// The holders of the copyright notices of `comment`, wherever they stand
/// (noticesOf), and the identifier of its first SPDX line.
LicenceOwner ownerOf(std::string_view comment);

/// An older header of ours: its text in every family, and the holders it
/// names, which are ours where its text is found.
struct OldHeader {
  HeaderForms forms;
  std::vector<std::string> holders;
};

/// What makes a licence header ours: the header's holders (its own and
/// those the user adds), the header's licence as an SPDX identifier (empty:
/// none), and older headers of ours.
struct Ours {
  std::vector<std::string> holders;
  std::string spdx;
  std::vector<OldHeader> old;

  /// True when `owner` names holders, each one of ours, and no notice
  /// whose holder cannot be read.
  bool holdsAll(const LicenceOwner& owner) const;

  /// True when `comment`, whose owner is `owner`, is ours in another
  /// version: holdsAll, or it holds an older header's text in one of
  /// `accepted` and every holder it names is ours or that header's. In
  /// doubt (a notice without a holder that can be read), it is not.
  bool owns(const LicenceOwner& owner, std::string_view comment,
            Families accepted) const;
};

/// What a file of a style is, for a header.
enum class Verdict : std::uint8_t {
  binary,        // a NUL byte near the start: no comment style
  generated,     // a generator's mark in the head (file_head.h): left alone
  phpNotOpened,  // a PHP file that does not begin with "<?php": left alone
  commentOnFirstLine,  // a comment opens on a line that stays first: left
                       // alone
  hasHeader,
  otherLicence,  // a comment of its head is another licence header
  noHeader,
};

struct Judgement {
  Verdict verdict = Verdict::noHeader;
  /// Where the header goes: behind what stays first.
  std::size_t at = 0;
  /// For otherLicence, the licence comment: the one a replace removes when
  /// it is ours.
  Extent other;
  /// For otherLicence: the comment is ours in another version, which a
  /// replace may take; anyone else's is never replaced, nor a licence
  /// behind anything else of the head.
  bool ours = false;
  /// Whose the licence comment is, when one was read as a licence header:
  /// every otherLicence, and a file that holds the header by carrying our
  /// SPDX identifier.
  std::optional<LicenceOwner> owner;
  /// The line end a header written into the file gets.
  LineEnd lineEnd = LineEnd::lf;
  /// For hasHeader, the years runs of the header in the file.
  std::array<YearsRun, kMaxYearsRuns> years{};
  std::size_t yearsCount = 0;
  /// For hasHeader: one of those ends before the rules' current year.
  bool yearsBehind = false;
  /// Judged in part: the header may stand across the end of the bytes
  /// judged in a way that windows of the file cannot settle (find's lost),
  /// or the file's head runs on past them.
  bool unsettled = false;
};

/// Judges `content`, a file of `style`, against `forms`, and the first
/// licence comment of its head (file_head.h) against `ours`: one that
/// carries our SPDX identifier and no holder but ours holds the header. A
/// generator's mark in the head leaves the file alone, header or not. Whether
/// the style's family can hold the header is the caller's to ask of `forms`.
/// With `partial`, `content` is the first bytes of a longer file.
Judgement judgeContent(std::string_view content, const FileStyle& style,
                       const HeaderForms& forms, const Ours& ours,
                       bool partial = false);

/// judgeContent with nothing known to be ours.
Judgement judgeContent(std::string_view content, const FileStyle& style,
                       const HeaderForms& forms, bool partial = false);

/// `content`, judged as `judged` (which holds the header), with each years
/// run of the header in it brought to `year`, and nothing else changed.
std::string withYearsUpdated(std::string_view content, const Judgement& judged,
                             int year);

/// A file rewritten with the header, in the pieces it is written from
/// (views into the content and the forms): what stays first, a line end
/// when that ends the file without one, the header with its blank line,
/// and the rest of the content without the blank lines at its start. With
/// `replace` and a judgement of another licence, the rest starts behind
/// that comment. Every line end written is the file's own (its first
/// line's), so a file without mixed line ends gets none.
struct PlacedHeader {
  std::array<std::string_view, 4> pieces;
  /// The header, when it is made for this file (its years): pieces[2]
  /// points into it.
  std::shared_ptr<const std::string> madeHeader;
  /// The pieces joined.
  std::string str() const;
};

/// `content`, judged as `judged` in a style of `family`, with the header
/// placed in it; or why the family cannot hold the header.
Result<PlacedHeader> placeHeader(std::string_view content,
                                 const Judgement& judged, Family family,
                                 const HeaderForms& forms, bool replace);

}  // namespace quillmark::process
