/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The parts of a copyright line: where its marker stands, the years behind
// it, and those years brought up to a later year. Pure functions over one
// line (its comment markers may stay: none of them looks like a year or a
// marker), allocation-free except where a new text is made.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::process {

/// A years run inside a line: bytes [begin, end) of the line.
struct YearsRun {
  std::size_t begin = 0, end = 0;
};

/// The en dash (U+2013) in UTF-8, which joins a range as "-" does.
inline constexpr std::string_view kEnDash = "\xE2\x80\x93";

/// Whether the notice reader's tag counts as a copyright mark too.
enum class MarkTag : bool { none, spdx };

/// The bytes of a copyright mark at `at` of `text`, 0 for none: "Copyright"
/// (any case) as a word of its own, not part of a path or a name
/// ("/copyright.html", "COPYRIGHT.txt", "copyright_notice"); "(c)" or "(C)"
/// touching no letter, digit or '_' in front, so not a call such as "f(c)";
/// "©"; and with MarkTag::spdx, "SPDX-FileCopyrightText:". Notices, years
/// and licence text are all told by it.
std::size_t copyrightMarkAt(std::string_view text, std::size_t at,
                            MarkTag tag = MarkTag::none);

/// Where a copyright mark (copyrightMarkAt, no tag) stands first in `line`:
/// nothing when the line is not a copyright line.
std::optional<std::size_t> copyrightMarker(std::string_view line);

/// The year written at `at` of `text`: four digits, 1000-2999, touching no
/// letter or digit on either side; or nothing.
std::optional<int> yearAt(std::string_view text, std::size_t at);

/// The most bytes from a years run's start that are read to learn where it
/// ends: a run that would be longer ends before. It bounds what a header's
/// years can span in a file read through windows.
inline constexpr std::size_t kLongestYearsRun = 256;

/// The length of the years run that starts at `at` of `text` (a year, or a
/// range "YYYY-YYYY" or "YYYY-present" (any case) with a hyphen or an en
/// dash and optional spaces around it, then any more joined by "," and
/// optional spaces): 0 when no year stands there. The run never ends on a
/// joiner or a space, and no byte from `at` + kLongestYearsRun on is read: a
/// year whose end cannot be told within that bound ends the run before it.
std::size_t yearsRunAt(std::string_view text, std::size_t at);

/// yearsRunAt, telling in `reachedEnd` whether the run's end was learnt
/// from where `text` ends (so that bytes behind it could move it), as for a
/// window of a longer content.
std::size_t yearsRunAt(std::string_view text, std::size_t at, bool& reachedEnd);

/// The first years run behind the copyright marker of `line`, or nothing.
std::optional<YearsRun> yearsOf(std::string_view line);

/// What latestYear gives for a run that reaches "present": later than any
/// year, so that such a run is never behind.
inline constexpr int kPresentYear = 9999;

/// The latest year of a years run (0 for a text that is none; kPresentYear
/// for one that reaches "present").
int latestYear(std::string_view run);

/// A years run `run` brought to reach `year` (the update rule), or nothing
/// when it already does or ends later.
std::optional<std::string> updatedYears(std::string_view run, int year);

/// `run` rewritten for `year`: updatedYears, or `run` itself when that
/// leaves it.
std::string yearsFor(std::string_view run, int year);

// Whose a licence header is: the holder of a copyright line and the SPDX
// identifier of a line. Both take one line of a comment, its markers and
// decoration (" * ", "//", "#", "--", ";", "%", "<!--", "-->") still on it.

/// `name` as holders are compared: white space collapsed to one space and
/// trimmed, without a trailing "All rights reserved." (any case) and final
/// punctuation (. , ; :). Empty when nothing is left.
std::string cleanHolder(std::string_view name);

/// The holder of the first copyright notice of `line`, read from that line
/// alone: the text behind a copyright marker ("Copyright", "(c)", "©",
/// "SPDX-FileCopyrightText:", in any order), wherever it stands, up to the
/// next marker or a "|" that starts a banner's next field, without its years
/// run (the text on both sides joined), cleaned (cleanHolder). Licence
/// wording ("the above copyright notice", "copyright holders") is no notice.
/// Nothing when the line holds no notice, or its first names no holder.
std::optional<std::string> holderOf(std::string_view line);

/// What the copyright notices of a comment name.
struct Notices {
  /// Each holder once, in the order they come.
  std::vector<std::string> holders;
  /// A notice names no holder that can be read ("Copyright 2019" alone).
  bool nameless = false;
};

/// The notices of `comment`, its lines with their markers: each read as
/// holderOf reads a line's, every one of a line, a holder that reaches its
/// line's end going on in the lines below that have no marker and are
/// indented deeper than the notice or joined to it ("and", "&", ",").
/// Linear in the comment's length.
Notices noticesOf(std::string_view comment);

/// The identifier of an "SPDX-License-Identifier: ID" line (the tag in any
/// ASCII case): the rest of the line, trimmed, without a comment's close.
/// An expression ("MIT OR Apache-2.0") is one identifier. Nothing for a
/// line without the tag, or with nothing behind it.
std::optional<std::string_view> spdxOf(std::string_view line);

}  // namespace quillmark::process
