/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The rules of one file, for quillmark and quillmark-pre-commit alike: what
// a file holds, what to do about it under the options, and the pieces its
// rewrite is written from.

#include <quillmark/process/process.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "process/comment_style.h"
#include "process/iohandler.h"
#include "process/process_header.h"
#include "process/style_recognition.h"

namespace quillmark::process {

/// What a file holds.
enum class Holds {
  header,        // the run's header text, anywhere in it
  otherLicence,  // no header, but a header region that names a licence
  none,
};

/// What stays first in a rewritten file, in front of the header: the first
/// `length` bytes of its content, and whether they are a line whose end the
/// content lacks (it ends there), so that the header starts a line of its
/// own. Nothing for quillmark; quillmark-pre-commit chooses it.
struct First {
  std::size_t length = 0;
  bool needsLineEnd = false;
};

/// What a content held whole holds. `header` is the run's header, trimmed
/// once for the run (trimHeader); the header region is looked for behind
/// the first `firstLength` bytes.
Holds whatItHolds(std::string_view content, std::string_view header,
                  std::size_t firstLength = 0);

/// What a content scanned through windows holds, once the scan is done.
Holds whatItHolds(const StreamScan& scan);

/// What to do with a file that holds `holds`: leave it (LicenseOk,
/// SkippedAdd, SkippedReplace) or rewrite it (LicenseAdded,
/// LicenseReplaced). The one place that maps a file and the options to an
/// outcome; never OperationError.
Action whatToDo(Holds holds, const Options& options);

/// Whether `action` asks for the file to be rewritten.
inline bool rewrites(Action action) {
  return action == Action::LicenseAdded || action == Action::LicenseReplaced;
}

/// A rewritten file's content, in the pieces it is written from: what stays
/// first and the line end that completes it, the trimmed header, the
/// separator, then the body. The pieces are views into the header and the
/// file's content, so that the content is written without being copied.
struct Layout {
  static constexpr std::string_view kSeparator = "\n\n";

  std::string_view first;
  std::string_view firstEnd;  // "\n" or empty
  std::string_view header;
  std::string_view body;

  /// Everything in front of the body.
  std::array<std::string_view, 4> head() const {
    return {first, firstEnd, header, kSeparator};
  }
  std::array<std::string_view, 5> pieces() const {
    return {first, firstEnd, header, kSeparator, body};
  }
  /// The pieces joined.
  std::string str() const;
};

/// The rewrite of `content`, which holds `holds` (not Holds::header): what
/// stays first, the trimmed `header`, and the rest of the content without
/// its leading LF bytes, and without its licence comment when it holds
/// another licence (removeHeader).
Layout layout(std::string_view content, Holds holds, std::string_view header,
              const First& first = {});

/// The layout of a file too large to hold whole, without its body, which
/// is copied from the file from bodyStart on.
Layout layoutWithoutBody(std::string_view header);

/// Where the body of a content that holds `holds` begins, judged from
/// `prefix`, its first bytes (bodyOffset): nothing when the prefix does not
/// settle it.
std::optional<std::size_t> bodyStart(std::string_view prefix, Holds holds);

// Files judged in the comment style of their type (Options::Styles): the
// rules the companions share, so that both reach the same judgement.

/// A run's rules in comment styles: the style table with the run's
/// overrides, the header's text rendered once in every family, and what
/// makes a licence header ours.
struct StyleRules {
  StyleTable table;
  HeaderForms forms;
  Ours ours;
};

/// The rules for a header file's content and the options' overrides, the
/// old headers of the options read through `io` (those whose bytes the
/// options hold excepted); or the first override's
/// error, or `headerPath`'s blank-header error when the header holds no
/// text, or the error of reading an old header (as the header file's, and
/// blank too).
Result<StyleRules> makeStyleRules(std::string_view headerFile,
                                  const std::string& headerPath,
                                  const Options& options, const ioHandle& io);

/// makeStyleRules, old headers read from the disk.
Result<StyleRules> makeStyleRules(std::string_view headerFile,
                                  const std::string& headerPath,
                                  const Options& options);

/// Whether a run in comment styles selects the file at `path`: by one of
/// the options' extensions or file names, or, with AllTypes, by having a
/// comment style.
bool selects(const StyleRules& rules, const Options& options,
             std::string_view path);

/// How far into a file its first comment is read: what stays first, a
/// generated mark and the first comment are judged from these first bytes
/// alone, whether the file is held whole (the hook) or read through windows
/// (the gate), so that both judge a large file alike. The header itself is
/// looked for in the whole file.
inline constexpr std::size_t kJudgedHead = 256 * 1024;

/// A file judged in its comment style.
struct Styled {
  std::optional<FileStyle> style;  // nothing: no comment style
  Judgement judged;
  /// Its first comment runs past the bytes judged, so was not seen whole:
  /// it is judged someone else's licence, its holders named from its whole
  /// lines.
  bool cut = false;
};

/// Judges the file at `path` by its `content`, held whole or its first
/// bytes: a file held in part may yet hold the header further on
/// (rules.forms.foundIn), which turns it into one that holds it.
Styled judge(std::string_view path, std::string_view content,
             const StyleRules& rules);

/// judge, for a file whose style (rules.table.styleFor) is known already;
/// with `partial`, `content` is the first bytes of a longer file. Only the
/// first kJudgedHead bytes are judged, but for the header, which is looked
/// for in all of `content`.
Styled judge(const std::optional<FileStyle>& style, std::string_view content,
             const StyleRules& rules, bool partial = false);

/// What to do with a file judged as `styled`: the one place that maps a
/// file in comment styles and the options to an outcome; never
/// OperationError.
Action whatToDo(const Styled& styled, const StyleRules& rules,
                const Options& options);

/// The rewrite of `content`, judged as `styled` (which whatToDo asks to
/// rewrite), with the header in the file's style.
Result<PlacedHeader> placeStyled(std::string_view content, const Styled& styled,
                                 const StyleRules& rules, bool replace);

}  // namespace quillmark::process
