/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Judging one file's content against the header in the file's comment
// style: whether it holds the header in a style its type accepts, whether
// its first comment is another licence header and whose, and what is left
// alone. Runs on every selected file, so nothing here allocates for a file
// unless its first comment is another licence header.

#include <quillmark/process/error.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/comment_style.h"
#include "process/stays_first.h"

namespace quillmark::process {

/// The bytes [begin, end) of a content.
struct Extent {
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// The header rendered once per run in every family: what is written into
/// a file, and what is looked for in one.
class HeaderForms {
 public:
  explicit HeaderForms(const HeaderText& header);

  /// The header in `family` with its blank line, in `end` line ends, or why
  /// the family cannot hold it.
  const Result<std::string>& insertion(Family family, LineEnd end) const;

  /// True when `content` from `from` on holds the header rendered in one of
  /// `accepted`, byte for byte once CR LF is read as LF.
  bool foundIn(std::string_view content, std::size_t from,
               Families accepted) const;

  /// The most bytes a header found by foundIn spans in a content (each LF
  /// of it may stand as CR LF): a content read through windows that overlap
  /// by this much has every such header whole in one window.
  std::size_t longestMatch() const;

 private:
  struct Needle {
    std::string text;     // the comment, LF, without its last line end
    std::size_t anchorAt;  // where `anchor_` stands in it
  };
  std::vector<Result<std::string>> insertions_;  // family * 2 + line end
  std::array<std::optional<Needle>, kFamilyCount> needles_;
  // The header text's longest line: every rendering holds it, so one search
  // for it serves every family.
  std::string anchor_;
};

/// The line end of `content`'s first line; LF for a content without one.
LineEnd lineEndOf(std::string_view content);

/// How far a content is read for a NUL byte, which marks it as binary.
inline constexpr std::size_t kBinaryProbe = 8192;

/// True when a NUL byte stands in the first kBinaryProbe bytes.
bool looksBinary(std::string_view content);

/// True for a Go file marked as generated: a line "// Code generated ...
/// DO NOT EDIT." before the first text that is neither comment nor blank.
bool isGeneratedGo(std::string_view content);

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

/// Whose a licence header is: the holders its copyright lines name, each
/// once in the order they come, and its SPDX identifier (empty: none).
struct LicenceOwner {
  std::vector<std::string> holders;
  std::string spdx;
  bool operator==(const LicenceOwner&) const = default;
};

/// The holders and the first SPDX identifier that the lines of `comment`
/// name.
LicenceOwner ownerOf(std::string_view comment);

/// What makes a licence header ours: the header's holders (its own and
/// those the user adds), the header's licence as an SPDX identifier (empty:
/// none), and older headers of ours, each rendered in every family.
struct Ours {
  std::vector<std::string> holders;
  std::string spdx;
  std::vector<HeaderForms> old;

  /// True when `owner` names holders and each is one of ours.
  bool holdsAll(const LicenceOwner& owner) const;
};

/// What a file of a style is, for a header.
enum class Verdict : std::uint8_t {
  binary,        // a NUL byte near the start: no comment style
  generated,     // a generated Go file: left alone
  phpNotOpened,  // a PHP file that does not begin with "<?php": left alone
  hasHeader,
  otherLicence,  // its first comment is another licence header
  noHeader,
};

struct Judgement {
  Verdict verdict = Verdict::noHeader;
  /// Where the header goes: behind what stays first.
  std::size_t at = 0;
  /// For otherLicence, the comment that a replace removes.
  Extent other;
  /// For otherLicence: the comment is ours in another version, which a
  /// replace may take; anyone else's is never replaced.
  bool ours = false;
  /// Whose the first comment is, when it was read as a licence header:
  /// every otherLicence, and a file that holds the header by carrying our
  /// SPDX identifier.
  std::optional<LicenceOwner> owner;
  /// The line end a header written into the file gets.
  LineEnd lineEnd = LineEnd::lf;
};

/// Judges `content`, a file of `style`, against `forms`, and a first
/// comment that is a licence header against `ours`: one that carries our
/// SPDX identifier and no holder but ours holds the header. Whether the
/// style's family can hold the header is the caller's to ask of `forms`.
Judgement judgeContent(std::string_view content, const FileStyle& style,
                       const HeaderForms& forms, const Ours& ours);

/// judgeContent with nothing known to be ours.
Judgement judgeContent(std::string_view content, const FileStyle& style,
                       const HeaderForms& forms);

/// A file rewritten with the header, in the pieces it is written from
/// (views into the content and the forms): what stays first, a line end
/// when that ends the file without one, the header with its blank line,
/// and the rest of the content without the blank lines at its start. With
/// `replace` and a judgement of another licence, the rest starts behind
/// that comment. Every line end written is the file's own (its first
/// line's), so a file without mixed line ends gets none.
struct PlacedHeader {
  std::array<std::string_view, 4> pieces;
  /// The pieces joined.
  std::string str() const;
};

/// `content`, judged as `judged` in a style of `family`, with the header
/// placed in it; or why the family cannot hold the header.
Result<PlacedHeader> placeHeader(std::string_view content,
                                 const Judgement& judged, Family family,
                                 const HeaderForms& forms, bool replace);

}  // namespace quillmark::process
