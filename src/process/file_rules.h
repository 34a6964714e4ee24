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

#include "process/process_header.h"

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

}  // namespace quillmark::process
